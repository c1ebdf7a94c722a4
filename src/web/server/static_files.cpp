#include "web/server/static_files.hpp"

#include "common/text.hpp"

#include <fstream>
#include <sstream>

namespace ombrix::web {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_static_file(const fs::path& root, std::string_view relative_path) {
  if (relative_path.find('\0') != std::string_view::npos || relative_path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path candidate = root;
  for (const auto& segment : split(relative_path, '/')) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    candidate /= segment;
  }
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(real, ec)) {
    real = fs::canonical(real / "index.html", ec);
    if (ec) return std::nullopt;
  }
  // The resolved file (symbolic links followed) must still lie below the root.
  const auto relative = real.lexically_relative(real_root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

std::string content_type_for(const fs::path& file) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}, {".wasm", "application/wasm"}, {".pdf", "application/pdf"}};
  const std::string ext = ascii_lower(file.extension().string());
  for (const auto& [suffix, type] : types) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

Response file_response(const fs::path& file, int status) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw HttpError(404, "Not Found");
  std::ostringstream content;
  content << in.rdbuf();
  return text_response(content.str(), content_type_for(file), status);
}

}  // namespace ombrix::web
