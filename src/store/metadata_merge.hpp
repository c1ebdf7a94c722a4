#pragma once
// The merge rule of the conversation metadata document.
#include "common/json.hpp"

namespace ombrix {

// Applies `patch` (a JSON object) to `document` (made an object first when it
// is not one), entry by entry in the patch's order:
//  - a key with a `.` that begins or ends with `.` is a literal top-level key;
//  - any other key with a `.` is a path: split at every `.`, empty segments
//    dropped, each segment but the last naming a nested object (created, or
//    replacing a non-object found there), the last one set to the value;
//  - a key without `.` is set at the top level.
// Values replace what was there (no deep merge); null is stored as null.
// Throws std::invalid_argument when the patch is not an object.
void merge_metadata(Json& document, const Json& patch);

}  // namespace ombrix
