#pragma once
// Expected JSON documents are written by hand, pretty-printed for reading.
// Parsing keeps their key order, so comparing compact dumps checks every key,
// value and position.
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace ombrix::test {

inline std::string canonical(std::string_view expected_text) {
  return dump_json(Json::parse(expected_text.begin(), expected_text.end()));
}

}  // namespace ombrix::test
