/*
 * Starts the local model runtime and, when a model name can be derived from the request, stores
 * the local provider and that model as the defaults. It then tries to switch the built-in guide
 * bot to the local provider. Errors from starting the runtime become HTTP 400 errors carrying the
 * runtime's message, while failures while updating the guide are swallowed.
 */
#include "web/routes/local_setup.hpp"

#include "common/text.hpp"
#include "store/app_settings_store.hpp"
#include "store/bot_store.hpp"
#include "store/builtin_bots.hpp"
#include "web/server/http_types.hpp"

namespace ombrix::web {

namespace {

std::string last_path_segment(std::string_view url) {
  std::string_view rest = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  return utf8_trim(rest.substr(0, rest.find('?')));
}

// Best effort: the setup itself has succeeded whatever happens here.
void switch_guide_to_local(UnitOfWork& work, const std::string& model) {
  try {
    const Bot guide = get_or_create_system_bot(work);
    Json patch = {{"llm_provider", "local"}};
    // With no derived model, only the guide's provider is switched.
    if (!model.empty()) patch["openai_model"] = model;
    update_bot(work, guide.id, patch);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string local_setup_default_model(const LocalSetupRequest& request) {
  // The model id takes precedence, then the custom name, then the last segment of the custom URL.
  if (!request.model_id.empty()) return request.model_id;
  if (!request.custom_name.empty()) return request.custom_name;
  if (!request.custom_url.empty()) return last_path_segment(request.custom_url);
  return {};
}

Json run_local_setup(UnitOfWork& work, LocalRuntime& runtime, const LocalSetupRequest& given) {
  // The inputs are trimmed once, so the runtime and the model derivation see the same values.
  const LocalSetupRequest request{utf8_trim(given.model_id), utf8_trim(given.custom_url), utf8_trim(given.custom_name)};
  Json status;
  try {
    status = runtime.start(request.model_id, request.custom_url, request.custom_name);
  } catch (const std::exception& error) {
    throw HttpError(400, error.what());
  }
  const std::string model = local_setup_default_model(request);
  // The stored defaults stay unchanged when no model name can be derived, but the guide is still
  // switched.
  if (!model.empty()) {
    set_app_setting(work, "default_llm_provider", "local");
    set_app_setting(work, "default_llm_model", model);
  }
  switch_guide_to_local(work, model);
  return status;
}

}  // namespace ombrix::web
