#pragma once
// Files served from a directory. A request path never resolves outside the
// directory: `..` segments (also percent-encoded ones, which arrive decoded),
// backslashes, NUL bytes and symbolic links that lead out are refused.
#include "web/server/http_types.hpp"

#include <filesystem>
#include <optional>

namespace ombrix::web {

// The file for a decoded request path below `root` (a directory path answers
// with its index.html), or nullopt when there is none or it would escape root.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root, std::string_view relative_path);

// The file's content with a Content-Type from its extension.
Response file_response(const std::filesystem::path& file, int status = 200);

std::string content_type_for(const std::filesystem::path& file);

}  // namespace ombrix::web
