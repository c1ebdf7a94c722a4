/*
 * Serialises a citation with all four keys always present, writing JSON null for a missing title
 * or index.
 */
#include "llm/types.hpp"

namespace ombrix::llm {

Json citation_to_json(const Citation& citation) {
  Json out = Json::object();
  out["url"] = citation.url;
  out["title"] = citation.title ? Json(*citation.title) : Json();
  out["start_index"] = citation.start_index ? Json(*citation.start_index) : Json();
  out["end_index"] = citation.end_index ? Json(*citation.end_index) : Json();
  return out;
}

}  // namespace ombrix::llm
