/*
 * Handles provider API keys, public client keys and the stored git token, and each handler opens
 * its own unit of work. Provider keys and the git token pass through the crypto box from settings
 * before storage; answers show only the id, the name or a hint. A client key's full secret is
 * returned only by the create route, while listings show its stored hint. Setting the git token
 * also records the chosen provider as an app setting, and reading it falls back to github when
 * that setting is empty.
 */
#include "web/routes/key_routes.hpp"

#include "common/base64.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "config/secrets_display.hpp"
#include "llm/provider_names.hpp"
#include "store/app_settings_store.hpp"
#include "store/key_store.hpp"
#include "web/app/request_fields.hpp"
#include "workspace/git_provider.hpp"

namespace ombrix::web {

namespace {

constexpr std::string_view kGitProviderSetting = "git_provider";
constexpr std::string_view kDefaultGitProvider = "github";

Json key_item(const ApiKey& key) {
  const std::string created_at = format_iso_time(key.created_at);
  // updated_at repeats created_at because the record's created_at is the only time read here.
  return Json{{"id", uuid_hyphenated(key.id)},
              {"provider", key.provider},
              {"name", key.name},
              {"created_at", created_at},
              {"updated_at", created_at}};
}

// `secret` is the plain key right after creation and the stored hint in listings.
Json client_key_item(const ClientKey& key, const std::string& secret) {
  const std::string created_at = format_iso_time(key.created_at);
  return Json{{"id", uuid_hyphenated(key.id)},
              {"name", key.name},
              {"allowed_origins", key.allowed_origins},
              {"allowed_bot_ids", parse_json_or(key.allowed_bot_ids_json, Json::array())},
              {"secret", secret},
              {"created_at", created_at},
              {"updated_at", created_at}};
}

Json git_token_answer(const std::string& provider, const std::string& hint) {
  return Json{{"provider", provider}, {"token", hint}};
}

// 24 secure random bytes give 32 URL-safe base64 characters without padding.
std::string generate_client_key() { return "veq_" + base64_url_encode(secure_random_bytes(24)); }

Response list_keys_route(AppContext& context, const Request& request) {
  // The filter is trimmed and lowercased, and a blank filter lists keys for every provider.
  const std::string provider = ascii_lower(utf8_trim(request.query_param("provider").value_or("")));
  UnitOfWork work(context.engine());
  Json items = Json::array();
  for (const auto& key : list_keys(work, provider.empty() ? std::nullopt : std::optional(provider))) {
    items.push_back(key_item(key));
  }
  return json_response(Json{{"items", std::move(items)}});
}

Response create_key_route(AppContext& context, const Request& request) {
  const Json body = json_object_body(request);
  BodyFields fields(body);
  // The provider defaults to OpenAI when it is omitted.
  const std::string provider_text = fields.text("provider", llm::kProviderOpenAI);
  const std::string name = fields.required_text("name");
  const std::string secret = fields.required_text("secret");
  fields.check();

  // The name is normalized before the check, so only the two accepted provider names get through.
  const std::string provider = llm::normalize_llm_provider(provider_text);
  if (provider != llm::kProviderOpenAI && provider != llm::kProviderOpenRouter) {
    throw HttpError(400, "Provider must be 'openai' or 'openrouter'");
  }
  // An empty secret is refused with its own message, after the provider check.
  if (secret.empty()) throw HttpError(400, "Missing API key");
  const CryptoBox crypto = require_crypto(context.settings());
  UnitOfWork work(context.engine());
  return json_response(key_item(create_key(work, crypto, provider, name, secret)));
}

Response delete_key_route(AppContext& context, const Request& request) {
  const std::string key_id = path_uuid(request, "key_id");
  UnitOfWork work(context.engine());
  delete_key(work, key_id);
  return json_response(Json{{"ok", true}});
}

Response list_client_keys_route(AppContext& context, const Request&) {
  UnitOfWork work(context.engine());
  Json items = Json::array();
  for (const auto& key : list_client_keys(work)) items.push_back(client_key_item(key, key.hint));
  return json_response(Json{{"items", std::move(items)}});
}

Response create_client_key_route(AppContext& context, const Request& request) {
  const Json body = json_object_body(request);
  BodyFields fields(body);
  const std::string name = fields.required_text("name");
  const std::string allowed_origins = fields.text("allowed_origins");
  const auto listed_bot_ids = fields.nullable_text_list("allowed_bot_ids");
  // An absent, empty or whitespace-only secret means one is generated below.
  const std::string given_secret = utf8_trim(fields.nullable_text("secret").value_or(""));
  fields.check();

  // Blank entries are dropped; the others are kept exactly as sent.
  std::vector<std::string> allowed_bot_ids;
  for (const auto& id : listed_bot_ids.value_or(std::vector<std::string>{})) {
    if (!utf8_trim(id).empty()) allowed_bot_ids.push_back(id);
  }
  // A secret supplied by the client is used as sent, after trimming.
  const std::string secret = given_secret.empty() ? generate_client_key() : given_secret;
  UnitOfWork work(context.engine());
  const ClientKey key = create_client_key(work, name, secret, allowed_origins, allowed_bot_ids);
  // The answer carries the full secret, whereas listings return only the hint.
  return json_response(client_key_item(key, secret));
}

Response delete_client_key_route(AppContext& context, const Request& request) {
  const std::string key_id = path_uuid(request, "key_id");
  UnitOfWork work(context.engine());
  delete_client_key(work, key_id);
  return json_response(Json{{"ok", true}});
}

Response get_git_token_route(AppContext& context, const Request&) {
  UnitOfWork work(context.engine());
  // An absent or empty setting falls back to github.
  std::string provider = get_app_setting(work, kGitProviderSetting).value_or("");
  if (provider.empty()) provider = kDefaultGitProvider;
  const auto token = get_git_token(work, provider);
  // When no token is stored, the hint is an empty string.
  return json_response(git_token_answer(provider, token ? token->hint : std::string()));
}

Response set_git_token_route(AppContext& context, const Request& request) {
  const Json body = json_object_body(request);
  BodyFields fields(body);
  const std::string provider_text = fields.text("provider", kDefaultGitProvider);
  const std::string token = fields.required_text("token");
  fields.check();

  // The normalizer returns nothing for a provider it does not support.
  const auto provider = workspace::normalize_git_provider(provider_text);
  if (!provider) throw HttpError(400, "Unsupported provider");
  if (token.empty()) throw HttpError(400, "Missing token");
  UnitOfWork work(context.engine());
  // The choice of provider is kept even when the token cannot be encrypted below.
  set_app_setting(work, kGitProviderSetting, *provider);
  const CryptoBox crypto = require_crypto(context.settings());
  // Only the encrypted token and its hint are stored, and only the hint goes back to the client.
  const GitToken stored = upsert_git_token(work, *provider, crypto.encrypt_str(token), build_hint(token));
  return json_response(git_token_answer(*provider, stored.hint));
}

}  // namespace

void register_key_routes(AppContext& context, Router& router) {
  // Each handler captures the context by reference, so the context must outlive the router.
  auto route = [&context](Response (*handler)(AppContext&, const Request&)) {
    return [&context, handler](Request& request) { return handler(context, request); };
  };
  router.add("GET", "/api/keys", route(list_keys_route));
  router.add("POST", "/api/keys", route(create_key_route));
  router.add("DELETE", "/api/keys/{key_id}", route(delete_key_route));
  router.add("GET", "/api/client-keys", route(list_client_keys_route));
  router.add("POST", "/api/client-keys", route(create_client_key_route));
  router.add("DELETE", "/api/client-keys/{key_id}", route(delete_client_key_route));
  router.add("GET", "/api/user/git-token", route(get_git_token_route));
  router.add("POST", "/api/user/git-token", route(set_git_token_route));
}

}  // namespace ombrix::web
