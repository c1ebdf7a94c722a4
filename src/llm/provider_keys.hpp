#pragma once
// Where a provider's API key comes from. Keys belong to the installation, not
// to a bot, and are looked up afresh on every call: the environment first, then
// the newest key stored in the database, then the `.env` file.
#include "config/settings.hpp"
#include "store/engine.hpp"
#include "store/records.hpp"

#include <string>
#include <string_view>

namespace ombrix::llm {

// The trimmed key of `openai` or `openrouter`, empty when none resolves. A
// stored key that cannot be read or decrypted counts as none; a secret key of
// invalid form is a configuration fault and throws InvalidKeyError.
std::string get_provider_api_key(UnitOfWork& work, const Settings& settings, std::string_view provider);
std::string get_openai_api_key(UnitOfWork& work, const Settings& settings);
std::string get_openrouter_api_key(UnitOfWork& work, const Settings& settings);

struct ProviderKey {
  std::string provider;  // normalised
  std::string key;       // always empty for `local`
};

ProviderKey get_llm_api_key_for_bot(UnitOfWork& work, const Settings& settings, const Bot& bot);

}  // namespace ombrix::llm
