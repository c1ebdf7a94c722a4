#include "common/environment.hpp"

#include "common/text.hpp"

#include <cstdlib>

namespace ombrix {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? utf8_trim(value) : std::string();
}

std::string openai_base_url() {
  std::string base = env_text("OPENAI_BASE_URL");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string("https://api.openai.com/v1") : base;
}

}  // namespace ombrix
