/*
 * Encrypts, decrypts, masks and unmasks a bot's JSON credentials document. Secret members are
 * recognised by name at any depth of nested objects. Only documents that hold a non-blank secret
 * string are sealed or masked; all others pass through unchanged. restore_masked_agent_auth
 * reverses mask_agent_auth for members whose hint was left untouched, by comparing each against
 * the hint of the stored value.
 */
#include "config/agent_auth_secrets.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "config/secrets_display.hpp"

#include <array>

namespace ombrix {

namespace {

constexpr std::array kSecretWords{"token", "password", "passphrase", "secret", "private_key", "api_key"};

std::optional<Json> parse_object(std::string_view text) {
  std::string trimmed = utf8_trim(text);
  // Blank text counts as an empty object, so it holds no secret and is stored as given.
  if (trimmed.empty()) return Json::object();
  auto parsed = parse_json(trimmed);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

bool holds_secret(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Recurses into nested objects only; members inside arrays are not examined.
    if (it.value().is_object() && holds_secret(it.value())) return true;
    // A blank secret string does not count, so a document whose tokens are all empty stays plain
    // text.
    if (is_agent_auth_secret_name(it.key()) && it.value().is_string() && !utf8_trim(it.value().get<std::string>()).empty()) {
      return true;
    }
  }
  return false;
}

void mask_members(Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().is_object()) {
      mask_members(it.value());
    } else if (is_agent_auth_secret_name(it.key()) && it.value().is_string()) {
      it.value() = build_hint(it.value().get<std::string>());
    }
  }
}

// True when some member got its stored value back.
bool restore_members(Json& edited, const Json& stored) {
  bool restored = false;
  for (auto it = edited.begin(); it != edited.end(); ++it) {
    auto original = stored.find(it.key());
    if (original == stored.end()) continue;
    if (it.value().is_object() && original->is_object()) {
      // The recursive call comes first so that it still runs after an earlier member was restored;
      // `restored || ...` would short-circuit and skip it.
      restored = restore_members(it.value(), *original) || restored;
    } else if (is_agent_auth_secret_name(it.key()) && it.value().is_string() && original->is_string()) {
      const std::string hint = build_hint(original->get<std::string>());
      // A member is restored only when it still equals the stored value's hint exactly, so any
      // edit keeps the new text. The empty-hint check keeps a blank stored value from matching an
      // empty edit.
      if (!hint.empty() && it.value().get<std::string>() == hint) {
        it.value() = *original;
        restored = true;
      }
    }
  }
  return restored;
}

// The missing-key error comes from the box factory, so its text stays in one place.
const CryptoBox& box_or_throw(const CryptoBox* box) {
  // get_crypto_box throws CryptoError for an absent key, so the dereference below is reached only
  // with a box.
  if (box == nullptr) get_crypto_box(std::nullopt);
  return *box;
}

}  // namespace

bool is_agent_auth_secret_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  // Key locations are not secrets: `ssh_key_path` and `private_key_filename` give false.
  // `github_token` or `db_password` give true through the substring list.
  if (lowered.ends_with("_path") || lowered.ends_with("_filename")) return false;
  // Listed separately because none of the listed words occurs in `ssh_key`.
  if (lowered == "ssh_key") return true;
  for (const char* word : kSecretWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string seal_agent_auth(std::string_view document, const CryptoBox* box) {
  auto parsed = parse_object(document);
  if (!parsed || !holds_secret(*parsed)) return std::string(document);
  return box_or_throw(box).encrypt_str(document);
}

std::string open_agent_auth(std::string_view stored, const CryptoBox* box) {
  const std::string trimmed = utf8_trim(stored);
  // Text that parses as JSON counts as a plain document and is returned untrimmed. Anything else
  // is treated as a token.
  if (trimmed.empty() || parse_json(trimmed)) return std::string(stored);
  return box_or_throw(box).decrypt_str(trimmed);
}

std::string mask_agent_auth(std::string_view document) {
  auto parsed = parse_object(document);
  if (!parsed || !holds_secret(*parsed)) return std::string(document);
  mask_members(*parsed);
  return dump_json(*parsed);
}

std::string restore_masked_agent_auth(std::string_view edited, std::string_view stored_document) {
  auto edited_object = parse_object(edited);
  auto stored_object = parse_object(stored_document);
  // When nothing was restored, the edited text is returned byte for byte rather than
  // re-serialised.
  if (!edited_object || !stored_object || !restore_members(*edited_object, *stored_object)) {
    return std::string(edited);
  }
  return dump_json(*edited_object);
}

}  // namespace ombrix
