/*
 * Serves the installation's option lists, key and runtime status, and the local runtime's setup as
 * JSON routes. Each handler holds the shared AppContext by reference and opens its own short
 * UnitOfWork where it needs stored settings or keys. Model lists merge configured UI options,
 * price tables and cached provider listings. The OpenRouter cache gets a callback that reads its
 * key only when it asks for one.
 */
#include "web/routes/status_routes.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"
#include "llm/pricing.hpp"
#include "llm/provider_keys.hpp"
#include "web/app/request_fields.hpp"
#include "web/routes/bot_requests.hpp"
#include "web/routes/local_setup.hpp"
#include "workspace/docker_runner.hpp"

#include <set>

namespace ombrix::web {

namespace {

// The key the OpenAI model listing uses: stored keys are not consulted here.
std::string listing_key(const Settings& settings) {
  // The environment variable wins over the settings value; a non-empty variable is returned as is,
  // while the settings key is trimmed.
  if (std::string key = env_text("OPENAI_API_KEY"); !key.empty()) return key;
  return utf8_trim(settings.openai_api_key.value_or(""));
}

Json openai_models(AppContext& context) {
  // A std::set merges the three sources, dropping duplicates and sorting the ids, so an id that is
  // both priced and listed by the API appears once.
  std::set<std::string> ids;
  for (const Json& id : context.state().ui_options["openai_models"]) ids.insert(id.get<std::string>());
  for (const auto& [id, price] : llm::get_openai_pricing()) ids.insert(id);
  for (std::string& id : context.state().openai_models_cache.models(listing_key(context.settings()))) {
    ids.insert(std::move(id));
  }
  return Json(std::vector<std::string>(ids.begin(), ids.end()));
}

llm::OpenRouterModelCache::KeySource openrouter_key_source(AppContext& context) {
  // Captures context by reference and opens a fresh UnitOfWork on each call, so the key is read
  // only when the cache actually calls it.
  return [&context] {
    UnitOfWork work(context.engine());
    return llm::get_openrouter_api_key(work, context.settings());
  };
}

Response options(AppContext& context) {
  const Json& ui = context.state().ui_options;
  auto& openrouter = context.state().openrouter_models_cache;
  const auto key_source = openrouter_key_source(context);
  BotDefaults defaults;
  {
    UnitOfWork work(context.engine());
    defaults = read_bot_defaults(work);
  }
  Json answer = Json::object();
  answer["openai_models"] = openai_models(context);
  answer["openai_pricing"] = llm::price_table_json(llm::get_openai_pricing());
  answer["openrouter_models"] = openrouter.models(key_source);
  answer["openrouter_pricing"] = llm::price_table_json(openrouter.pricing(key_source));
  answer["local_models"] = context.local_runtime().list_models();
  // An empty stored provider is reported as openai.
  answer["default_llm_provider"] = defaults.llm_provider.empty() ? "openai" : defaults.llm_provider;
  answer["default_llm_model"] = defaults.model;
  answer["llm_providers"] = {"openai", "openrouter", "local"};
  answer["openai_asr_models"] = ui["openai_asr_models"];
  answer["languages"] = ui["languages"];
  answer["openai_tts_models"] = ui["openai_tts_models"];
  answer["openai_tts_voices"] = ui["openai_tts_voices"];
  answer["start_message_modes"] = {"llm", "static"};
  answer["http_methods"] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  return json_response(answer);
}

Response status(AppContext& context) {
  bool openai_key = false;
  bool openrouter_key = false;
  {
    UnitOfWork work(context.engine());
    openai_key = !llm::get_openai_api_key(work, context.settings()).empty();
    openrouter_key = !llm::get_openrouter_api_key(work, context.settings()).empty();
  }
  LocalRuntime& runtime = context.local_runtime();
  const bool local_ready = runtime.is_ready();
  Json answer = Json::object();
  answer["openai_key_configured"] = openai_key;
  answer["openrouter_key_configured"] = openrouter_key;
  answer["local_ready"] = local_ready;
  answer["local_status"] = runtime.status();
  // True when either key is set or the local runtime is ready.
  answer["llm_key_configured"] = openai_key || openrouter_key || local_ready;
  answer["docker_available"] = workspace::docker_available();
  return json_response(answer);
}

Response local_setup(AppContext& context, const Request& request) {
  BodyFields fields(json_object_body(request, /*allow_empty=*/true));
  LocalSetupRequest setup;
  // Absent and null fields both become empty strings, and the body itself may be empty.
  setup.model_id = fields.nullable_text("model_id").value_or("");
  setup.custom_url = fields.nullable_text("custom_url").value_or("");
  setup.custom_name = fields.nullable_text("custom_name").value_or("");
  fields.check();
  UnitOfWork work(context.engine());
  return json_response(run_local_setup(work, context.local_runtime(), setup));
}

}  // namespace

void register_status_routes(AppContext& context, Router& router) {
  // Every handler captures context by reference, so the AppContext must outlive the router.
  router.add("GET", "/api/options", [&context](Request&) { return options(context); });
  router.add("GET", "/api/status", [&context](Request&) { return status(context); });
  router.add("GET", "/api/local/status",
             [&context](Request&) { return json_response(context.local_runtime().status()); });
  router.add("GET", "/api/local/models",
             [&context](Request&) { return json_response(Json{{"items", context.local_runtime().list_models()}}); });
  router.add("POST", "/api/local/setup", [&context](Request& request) { return local_setup(context, request); });
}

}  // namespace ombrix::web
