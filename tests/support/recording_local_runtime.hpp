#pragma once
// A local runtime whose readiness, catalogue and start outcome a test sets,
// and which records every start it is asked for.
#include "local_runtime/local_runtime.hpp"

#include <string>
#include <vector>

namespace ombrix::test {

class RecordingLocalRuntime : public LocalRuntime {
 public:
  struct Start {
    std::string model_id, custom_url, custom_name;
    bool operator==(const Start&) const = default;
  };

  Json status() override { return Json{{"state", ready ? "ready" : "idle"}, {"server_port", port}}; }
  bool is_ready() override { return ready; }
  Json list_models() override { return models; }
  Json start(std::string_view model_id, std::string_view custom_url, std::string_view custom_name) override {
    starts.push_back({std::string(model_id), std::string(custom_url), std::string(custom_name)});
    if (!start_failure.empty()) throw LocalRuntimeError(start_failure);
    return Json{{"state", "starting"}, {"model_id", model_id}};
  }

  bool ready = false;
  int port = kDefaultLocalServerPort;
  Json models = Json::array();
  std::string start_failure;
  std::vector<Start> starts;
};

}  // namespace ombrix::test
