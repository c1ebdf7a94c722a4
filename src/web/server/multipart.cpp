#include "web/server/multipart.hpp"

#include "common/text.hpp"
#include "web/server/http_types.hpp"

namespace ombrix::web {

namespace {

[[noreturn]] void malformed(const std::string& why) {
  throw HttpError(422, Json::array({{{"loc", {"body"}}, {"msg", why}, {"type", "value_error"}}}));
}

// Position of the next ';' that separates parameters, skipping quoted values
// (which may contain ';', '=' and text that looks like another parameter).
std::size_t next_separator(std::string_view header, std::size_t pos) {
  bool quoted = false;
  for (std::size_t i = pos; i < header.size(); ++i) {
    if (quoted && header[i] == '\\') ++i;
    else if (header[i] == '"') quoted = !quoted;
    else if (!quoted && header[i] == ';') return i;
  }
  return std::string_view::npos;
}

// Value of a `key=value` parameter in a header such as Content-Disposition.
std::optional<std::string> header_param(std::string_view header, std::string_view key) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto semicolon = next_separator(header, pos);
    std::string_view item = header.substr(pos, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - pos);
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && iequals(trim_ascii(item.substr(0, eq)), key)) {
      std::string_view value = header.substr(pos + eq + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (!value.empty() && value.front() == '"') {
        std::string out;
        for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          out += value[i];
        }
        return out;
      }
      return trim_ascii(value.substr(0, value.find(';')));
    }
    if (semicolon == std::string_view::npos) break;
    pos = semicolon + 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<FormPart> parse_multipart(std::string_view content_type, std::string_view body, std::size_t max_bytes) {
  if (body.size() > max_bytes) throw HttpError(413, "Request body too large");
  if (!istarts_with(trim_ascii(content_type), "multipart/form-data")) malformed("Expected multipart/form-data");
  const auto boundary = header_param(content_type, "boundary");
  if (!boundary || boundary->empty()) malformed("Missing multipart boundary");
  const std::string delimiter = "--" + *boundary;

  std::vector<FormPart> parts;
  auto pos = body.find(delimiter);
  if (pos == std::string_view::npos) malformed("Multipart boundary not found");
  while (true) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") malformed("Malformed multipart delimiter");
    pos += 2;
    const auto header_end = body.find("\r\n\r\n", pos);
    if (header_end == std::string_view::npos) malformed("Malformed multipart headers");
    FormPart part;
    for (const auto& line : split(body.substr(pos, header_end - pos), '\n')) {
      const std::string clean = trim_ascii(line);
      const auto colon = clean.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = trim_ascii(clean.substr(0, colon));
      const std::string value = trim_ascii(clean.substr(colon + 1));
      if (iequals(name, "Content-Disposition")) {
        part.name = header_param(value, "name").value_or("");
        part.filename = header_param(value, "filename");
      } else if (iequals(name, "Content-Type")) {
        part.content_type = value;
      }
    }
    const auto data_start = header_end + 4;
    const auto next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string_view::npos) malformed("Unterminated multipart part");
    part.data = std::string(body.substr(data_start, next - data_start));
    parts.push_back(std::move(part));
    pos = next + 2;
  }
  return parts;
}

}  // namespace ombrix::web
