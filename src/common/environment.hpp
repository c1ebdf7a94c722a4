#pragma once
// Reading options from the process environment.
#include <string>

namespace ombrix {

// The variable's value trimmed of white space; empty when unset.
std::string env_text(const char* name);

// Base URL of every OpenAI API call (language models, speech, model lists):
// OPENAI_BASE_URL without trailing slashes, else https://api.openai.com/v1.
std::string openai_base_url();

}  // namespace ombrix
