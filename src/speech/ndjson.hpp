#pragma once
#include "common/json.hpp"

#include <string>

namespace ombrix::speech {

// One NDJSON line: compact JSON, non-ASCII as is, ending in a line feed.
std::string ndjson(const Json& object);

}  // namespace ombrix::speech
