#pragma once
// multipart/form-data bodies (uploads).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::web {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;  // set for file fields
  std::string content_type;
  std::string data;
};

// Parses a body by the boundary of its Content-Type. Throws HttpError 422 for
// a malformed body and 413 when the body exceeds `max_bytes`.
std::vector<FormPart> parse_multipart(std::string_view content_type, std::string_view body,
                                      std::size_t max_bytes = 64 * 1024 * 1024);

}  // namespace ombrix::web
