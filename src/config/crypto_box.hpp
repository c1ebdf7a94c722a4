#pragma once
// The secret box: provider API keys and git tokens are stored as Fernet tokens
// (version byte 0x80, 64-bit big-endian timestamp, 128-bit IV, AES-128-CBC with
// PKCS#7 padding, HMAC-SHA256 over all of that; URL-safe Base64 with padding).
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrix {

// The secret box's failures; the text is shown to users as is.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key text that is not 32 bytes of URL-safe Base64. Deliberately not a
// CryptoError: a broken configured key is a server fault, not a missing secret.
class InvalidKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CryptoBox {
 public:
  // Throws InvalidKeyError for a malformed key.
  explicit CryptoBox(std::string_view fernet_key);

  // A new token (fresh IV and current time) holding the UTF-8 bytes of `value`.
  std::string encrypt_str(std::string_view value) const;

  // The text inside a token made with this key. Throws CryptoError for a token
  // that is malformed, tampered with, made with another key or not UTF-8 text.
  // No time-to-live applies.
  std::string decrypt_str(std::string_view token) const;

 private:
  std::array<unsigned char, 16> signing_key_{};
  std::array<unsigned char, 16> encryption_key_{};
};

// A box for the configured key. Throws CryptoError when the key is absent or
// empty, InvalidKeyError when it is malformed.
CryptoBox get_crypto_box(const std::optional<std::string>& secret_key);

// 32 secure random bytes as URL-safe Base64 with padding: 44 ASCII characters.
std::string generate_fernet_key();

}  // namespace ombrix
