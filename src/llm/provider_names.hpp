#pragma once
// The three model providers a bot can name, and how they are spelled to users.
#include "store/records.hpp"

#include <string>
#include <string_view>

namespace ombrix::llm {

inline constexpr std::string_view kProviderOpenAI = "openai";
inline constexpr std::string_view kProviderOpenRouter = "openrouter";
inline constexpr std::string_view kProviderLocal = "local";

// `openai`, `openrouter` or `local`: the trimmed, lower-cased text when it is
// one of these, else `openai`.
std::string normalize_llm_provider(std::string_view provider);
std::string llm_provider_for_bot(const Bot& bot);
// "OpenRouter", "Local", or "OpenAI" for anything else.
std::string provider_display_name(std::string_view provider);

}  // namespace ombrix::llm
