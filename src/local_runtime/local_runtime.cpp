#include "local_runtime/local_runtime.hpp"

#include "common/environment.hpp"
#include "common/time.hpp"
#include "common/text.hpp"

#include <charconv>

namespace ombrix {

namespace {

int configured_server_port() {
  const std::string text = env_text("VEQ_LOCAL_LLM_PORT");
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error == std::errc() && end == text.data() + text.size() && port > 0) return port;
  return kDefaultLocalServerPort;
}

// The runtime until the model-server manager is part of the server: it reports
// an idle runtime on the configured port, offers no models and refuses to set
// one up, with a text that tells the user why.
class UnmanagedLocalRuntime : public LocalRuntime {
 public:
  Json status() override {
    Json state = Json::object();
    state["state"] = "idle";
    state["message"] = "";
    state["model_id"] = "";
    state["bytes_total"] = 0;
    state["bytes_downloaded"] = 0;
    state["error"] = "";
    state["server_port"] = configured_server_port();
    state["server_pid"] = nullptr;
    state["last_update_ts"] = created_ts_;
    state["percent"] = 0.0;
    return state;
  }

  bool is_ready() override { return false; }

  Json list_models() override { return Json::array(); }

  Json start(std::string_view model_id, std::string_view custom_url, std::string_view) override {
    if (utf8_trim(model_id).empty() && utf8_trim(custom_url).empty()) {
      throw LocalRuntimeError("Model id or custom URL required.");
    }
    throw LocalRuntimeError("Local model setup is not available in this version of the server.");
  }

 private:
  double created_ts_ = unix_seconds_now();
};

}  // namespace

LocalRuntime& local_runtime() {
  static UnmanagedLocalRuntime runtime;
  return runtime;
}

}  // namespace ombrix
