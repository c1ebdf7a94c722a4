/*
 * Resolves a provider's API key afresh on each call. It tries the provider's environment variable,
 * then the key stored encrypted in the database, then the same variable in the .env file, and
 * returns the first non-empty result. Any provider other than openrouter uses OPENAI_API_KEY.
 */
#include "llm/provider_keys.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"
#include "config/crypto_box.hpp"
#include "config/env_file.hpp"
#include "llm/provider_names.hpp"
#include "store/key_store.hpp"

namespace ombrix::llm {

namespace {

const char* key_variable(std::string_view provider) {
  return provider == kProviderOpenRouter ? "OPENROUTER_API_KEY" : "OPENAI_API_KEY";
}

std::string stored_key(UnitOfWork& work, const Settings& settings, std::string_view provider) {
  std::optional<CryptoBox> box;
  try {
    box.emplace(get_crypto_box(settings.secret_key));
  } catch (const CryptoError&) {
    return {};  // no secret key: stored keys cannot be read
  }
  try {
    // Any failure while reading or decrypting the stored key is swallowed, so the lookup moves on
    // to the .env file.
    return utf8_trim(decrypt_provider_key(work, *box, provider).value_or(std::string()));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string get_provider_api_key(UnitOfWork& work, const Settings& settings, std::string_view provider) {
  const char* variable = key_variable(provider);
  if (std::string key = env_text(variable); !key.empty()) return key;
  if (std::string key = stored_key(work, settings, provider); !key.empty()) return key;
  return utf8_trim(read_key_from_env_file(variable));
}

std::string get_openai_api_key(UnitOfWork& work, const Settings& settings) {
  return get_provider_api_key(work, settings, kProviderOpenAI);
}

std::string get_openrouter_api_key(UnitOfWork& work, const Settings& settings) {
  return get_provider_api_key(work, settings, kProviderOpenRouter);
}

ProviderKey get_llm_api_key_for_bot(UnitOfWork& work, const Settings& settings, const Bot& bot) {
  ProviderKey result{llm_provider_for_bot(bot), {}};
  // For local no lookup happens at all, so there is no database, environment or file access.
  if (result.provider != kProviderLocal) result.key = get_provider_api_key(work, settings, result.provider);
  return result;
}

}  // namespace ombrix::llm
