#include "workspace/text_safety.hpp"

#include "common/regex.hpp"
#include "common/text.hpp"

#include <vector>

namespace ombrix::workspace {

namespace {

struct RedactionRule {
  Regex pattern;
  // Group 1, when the pattern has one, is the label kept before "[REDACTED]";
  // otherwise `label` is.
  std::string label;
};

const std::vector<RedactionRule>& redaction_rules() {
  static const std::vector<RedactionRule> rules = [] {
    std::vector<RedactionRule> list;
    list.push_back({Regex(R"(\bsk-[A-Za-z0-9]{8,}\b)"), "sk-"});
    list.push_back({Regex(R"(\bbearer\s+[A-Za-z0-9._\-]{10,}\b)", Regex::kIgnoreCase), "Bearer "});
    list.push_back({Regex(R"((incorrect api key provided: )[^\s"']+)", Regex::kIgnoreCase), ""});
    list.push_back({Regex(R"((api[_\-]?key\s*[:=]\s*)[^\s,;"']+)", Regex::kIgnoreCase), ""});
    // Key forms the rules above miss: OpenAI project, service-account and
    // admin keys and OpenRouter keys carry hyphenated prefixes, and the git
    // hosts' and Hugging Face tokens have prefixes of their own.
    list.push_back({Regex(R"(\b(sk-(?:proj|svcacct|admin)-)[A-Za-z0-9_\-]{8,})"), ""});
    list.push_back({Regex(R"(\b(sk-or-v1-)[A-Za-z0-9]{8,}\b)"), ""});
    list.push_back({Regex(R"(\b(gh[po]_)[A-Za-z0-9]{20,}\b)"), ""});
    list.push_back({Regex(R"(\b(github_pat_)[A-Za-z0-9_]{20,}\b)"), ""});
    list.push_back({Regex(R"(\b(hf_)[A-Za-z0-9]{20,}\b)"), ""});
    return list;
  }();
  return rules;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  for (const auto& rule : redaction_rules()) {
    out = rule.pattern.replace_all(out, [&rule](const RegexMatch& match) {
      const bool keeps_group = match.groups.size() > 1 && match.groups[1].has_value();
      return (keeps_group ? *match.groups[1] : rule.label) + "[REDACTED]";
    });
  }
  return out;
}

std::string safe_str(std::string_view text, std::size_t limit) {
  const std::string trimmed = utf8_trim(text);
  if (trimmed.empty()) return {};
  std::string redacted = redact_secrets(trimmed);
  if (utf8_length(redacted) <= limit) return redacted;
  return utf8_cut(redacted, limit) + "\u2026";
}

}  // namespace ombrix::workspace
