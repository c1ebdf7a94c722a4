/*
 * Implements the secret box as Fernet tokens over OpenSSL. The constructor splits the 32-byte key
 * into a signing half and an encryption half. encrypt_str lays out version, timestamp and IV, then
 * appends the AES-CBC ciphertext and an HMAC-SHA256 over everything before it. decrypt_str checks
 * the shape first, then the MAC, and only then decrypts and checks that the result is UTF-8. Both
 * methods are const and use no state beyond the two key halves.
 */
#include "config/crypto_box.hpp"

#include "common/base64.hpp"
#include "common/random.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace ombrix {

namespace {

constexpr unsigned char kVersion = 0x80;
// 25 bytes precede the ciphertext: the version byte, an 8-byte timestamp and a 16-byte IV.
constexpr std::size_t kHeaderSize = 1 + 8 + 16;  // version, timestamp, IV
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kBlockSize = 16;

constexpr const char* kMissingKeyMessage =
    "CORVANTA_SECRET_KEY is required to store/use encrypted API keys."
    " Generate one with: python3 -c 'import base64,os; print(base64.urlsafe_b64encode(os.urandom(32)).decode())'";
constexpr const char* kDecryptMessage = "Failed to decrypt secret (wrong CORVANTA_SECRET_KEY?)";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::array<unsigned char, kMacSize> hmac_sha256(const std::array<unsigned char, 16>& key, std::string_view data) {
  std::array<unsigned char, kMacSize> mac{};
  unsigned int length = 0;
  // The written length is checked too, so a short MAC is never returned.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), mac.data(), &length) ||
      length != kMacSize) {
    throw CryptoError("HMAC computation failed");
  }
  return mac;
}

// AES-128-CBC with PKCS#7 padding; nullopt when decryption meets bad padding.
std::optional<std::string> aes_cbc(bool encrypt, const std::array<unsigned char, 16>& key, std::string_view iv,
                                   std::string_view input) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), bytes(iv), encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Leaves room for one extra block, because PKCS#7 padding adds 1 to 16 bytes when encrypting;
  // for example, 20 input bytes give 32 output bytes.
  std::string out(input.size() + kBlockSize, '\0');
  int written = 0;
  int final_written = 0;
  auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), out_bytes, &written, bytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out_bytes + written, &final_written) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

// Checks the decrypted bytes against UTF-8 rules. It rejects lead bytes C0, C1 and F5 upward,
// stray continuation bytes, overlong forms, surrogates, code points above 10FFFF and a sequence
// cut off at the end.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, which must lie inside the text.
    if (i + extra >= text.size()) return false;
    // Keeps the payload bits of the lead byte: 0x1F for two-byte, 0x0F for three-byte and 0x07 for
    // four-byte sequences.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below the 0x800 minimum, and is rejected as overlong; ED
    // A0 80 gives D800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

CryptoBox::CryptoBox(std::string_view fernet_key) {
  const auto key = base64_url_decode(fernet_key);
  if (!key || key->size() != 32) throw InvalidKeyError("Fernet key must be 32 url-safe base64-encoded bytes.");
  // The first 16 decoded bytes are the signing key and the last 16 the encryption key.
  std::copy(key->begin(), key->begin() + 16, signing_key_.begin());
  std::copy(key->begin() + 16, key->end(), encryption_key_.begin());
}

std::string CryptoBox::encrypt_str(std::string_view value) const {
  const std::string iv = secure_random_bytes(kBlockSize);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A clock before the epoch is written as time 0, since the field is unsigned.
  const auto timestamp = static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds);

  std::string data;
  data += static_cast<char>(kVersion);
  // The most significant byte is written first (big-endian).
  for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>((timestamp >> shift) & 0xFF);
  data += iv;
  const auto ciphertext = aes_cbc(true, encryption_key_, iv, value);
  if (!ciphertext) throw CryptoError("Failed to encrypt secret");
  data += *ciphertext;
  // The MAC covers version, timestamp, IV and ciphertext, in that order.
  const auto mac = hmac_sha256(signing_key_, data);
  data.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return base64_url_encode(data);
}

std::string CryptoBox::decrypt_str(std::string_view token) const {
  const auto data = base64_url_decode(token);
  // A token needs at least 73 bytes: a 25-byte header, one 16-byte block and a 32-byte MAC. The
  // part between header and MAC must be whole blocks.
  if (!data || data->size() < kHeaderSize + kBlockSize + kMacSize ||
      static_cast<unsigned char>((*data)[0]) != kVersion ||
      (data->size() - kHeaderSize - kMacSize) % kBlockSize != 0) {
    throw CryptoError(kDecryptMessage);
  }
  const std::string_view signed_part = std::string_view(*data).substr(0, data->size() - kMacSize);
  const auto expected = hmac_sha256(signing_key_, signed_part);
  // The MAC is checked before decryption, so only authenticated bytes reach the cipher.
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (CRYPTO_memcmp(expected.data(), data->data() + signed_part.size(), kMacSize) != 0) {
    throw CryptoError(kDecryptMessage);
  }
  // The IV follows the version byte and the 8 timestamp bytes. The timestamp itself is never
  // checked.
  const std::string_view iv = signed_part.substr(1 + 8, kBlockSize);
  const auto plain = aes_cbc(false, encryption_key_, iv, signed_part.substr(kHeaderSize));
  // Every failure after the MAC check gives the same message as a wrong key.
  if (!plain || !valid_utf8(*plain)) throw CryptoError(kDecryptMessage);
  return *plain;
}

CryptoBox get_crypto_box(const std::optional<std::string>& secret_key) {
  // An empty key counts as missing rather than malformed, so it raises CryptoError, not
  // InvalidKeyError.
  if (!secret_key || secret_key->empty()) throw CryptoError(kMissingKeyMessage);
  return CryptoBox(*secret_key);
}

std::string generate_fernet_key() { return base64_url_encode(secure_random_bytes(32)); }

}  // namespace ombrix
