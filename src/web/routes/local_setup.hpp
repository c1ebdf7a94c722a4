#pragma once
// Setting up a model on the user's computer from the studio: the runtime is
// started, and the model becomes the default for new bots and the guide's.
#include "common/json.hpp"
#include "local_runtime/local_runtime.hpp"
#include "store/engine.hpp"

#include <string>

namespace ombrix::web {

struct LocalSetupRequest {
  std::string model_id;
  std::string custom_url;
  std::string custom_name;
};

// The model id, else the custom name, else the file name at the end of the
// custom URL (without its query); empty when there is none.
std::string local_setup_default_model(const LocalSetupRequest& request);

// Starts the runtime (HttpError 400 with the failure's text, changing nothing),
// then records the default model and switches the guide to it. Answers the
// runtime's state.
Json run_local_setup(UnitOfWork& work, LocalRuntime& runtime, const LocalSetupRequest& request);

}  // namespace ombrix::web
