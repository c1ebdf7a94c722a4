/*
 * Maps free-form provider text onto the three known names, with openai as the default, and gives
 * each name its display spelling.
 */
#include "llm/provider_names.hpp"

#include "common/text.hpp"

namespace ombrix::llm {

std::string normalize_llm_provider(std::string_view provider) {
  std::string name = ascii_lower(utf8_trim(provider));
  // " OpenRouter " becomes "openrouter"; empty or unknown text such as "anthropic" becomes
  // "openai".
  if (name == kProviderOpenRouter || name == kProviderLocal) return name;
  return std::string(kProviderOpenAI);
}

std::string llm_provider_for_bot(const Bot& bot) { return normalize_llm_provider(bot.llm_provider); }

std::string provider_display_name(std::string_view provider) {
  if (provider == kProviderOpenRouter) return "OpenRouter";
  if (provider == kProviderLocal) return "Local";
  return "OpenAI";
}

}  // namespace ombrix::llm
