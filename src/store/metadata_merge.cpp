#include "store/metadata_merge.hpp"

#include "common/text.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix {

void merge_metadata(Json& document, const Json& patch) {
  if (!patch.is_object()) throw std::invalid_argument("metadata patch must be a JSON object");
  if (!document.is_object()) document = Json::object();
  for (const auto& [key, value] : patch.items()) {
    const bool dotted = key.find('.') != std::string::npos;
    if (!dotted || key.front() == '.' || key.back() == '.') {
      document[key] = value;
      continue;
    }
    std::vector<std::string> path;
    for (auto& segment : split(key, '.')) {
      if (!segment.empty()) path.push_back(std::move(segment));
    }
    Json* node = &document;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      Json& child = (*node)[path[i]];
      if (!child.is_object()) child = Json::object();
      node = &child;
    }
    (*node)[path.back()] = value;
  }
}

}  // namespace ombrix
