/*
 * Serialises one JSON value as a single line for streaming.
 */
#include "speech/ndjson.hpp"

namespace ombrix::speech {

std::string ndjson(const Json& object) { return dump_json(object) + "\n"; }

}  // namespace ombrix::speech
