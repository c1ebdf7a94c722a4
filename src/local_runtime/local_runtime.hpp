#pragma once
// What the rest of the server needs from the local model runtime: its state
// (with the port of the model server and whether it is ready), the catalogue
// of models it can set up, and a way to start setting one up.
#include "common/json.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrix {

inline constexpr int kDefaultLocalServerPort = 11432;

// A start that cannot happen; the text is shown to the user.
class LocalRuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LocalRuntime {
 public:
  virtual ~LocalRuntime() = default;

  // The state document: `state`, `message`, `model_id`, `bytes_total`,
  // `bytes_downloaded`, `error`, `server_port`, `server_pid`, `last_update_ts`,
  // `percent`.
  virtual Json status() = 0;
  virtual bool is_ready() = 0;
  // Array of model documents.
  virtual Json list_models() = 0;
  // Begins setting up a model and answers the state document; throws
  // LocalRuntimeError when it cannot.
  virtual Json start(std::string_view model_id, std::string_view custom_url = {},
                     std::string_view custom_name = {}) = 0;
};

// The process-wide runtime.
LocalRuntime& local_runtime();

}  // namespace ombrix
