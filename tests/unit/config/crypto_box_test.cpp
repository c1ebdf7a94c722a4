#include "config/crypto_box.hpp"

#include "common/base64.hpp"
#include "common/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <type_traits>

using namespace ombrix;

namespace {

// Made with Debian's python3-cryptography, independently of our code:
//   python3 -c 'from cryptography.fernet import Fernet; import base64
//   key = base64.urlsafe_b64encode(bytes(range(32)))
//   print(key.decode()); print(Fernet(key).encrypt("sk-test Ωmega ключ 🔑".encode()).decode())'
constexpr const char* kReferenceKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr const char* kReferenceToken =
    "gAAAAABrIPX7jLBF6YZFJfoIPfp19ZRsM301I8zggj-KvcOY_VPIenJnLA4zDPD8BSe3qUFYTAX9a3eBYodctfkYYboG3ICPqH5qGQ-wtw4CryQUMDglvhw=";
constexpr const char* kReferencePlain = "sk-test Ωmega ключ 🔑";
// The same key, plaintext b"\xff\xfe not text" (not UTF-8).
constexpr const char* kReferenceBinaryToken =
    "gAAAAABrIPYifeSSk26VQWGz6zlVkpZGnqDTjvB04ZsXcR__6t_kNYetEtems5zUEYT3q5ry-_jhQ9FXgxBX8brisJYUUw29fQ==";

constexpr const char* kDecryptMessage = "Failed to decrypt secret (wrong CORVANTA_SECRET_KEY?)";

static_assert(!std::is_base_of_v<CryptoError, InvalidKeyError>, "an invalid key must not pass for a missing one");
static_assert(std::is_base_of_v<std::runtime_error, InvalidKeyError>);

// Decrypts (key, token) pairs with python3-cryptography in one interpreter run.
std::vector<std::string> python_decrypt(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> argv = {
      "python3", "-c",
      "import sys\nfrom cryptography.fernet import Fernet\n"
      "args = sys.argv[1:]\n"
      "for key, token in zip(args[0::2], args[1::2]):\n"
      "    print(Fernet(key.encode()).decrypt(token.encode()).hex())"};
  for (const auto& [key, token] : pairs) {
    argv.push_back(key);
    argv.push_back(token);
  }
  const auto result = run_process(argv, {.timeout = std::chrono::seconds(60)});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> plains;
  std::size_t start = 0;
  for (auto end = result.out.find('\n'); end != std::string::npos; start = end + 1, end = result.out.find('\n', start)) {
    std::string plain;
    for (std::size_t i = start; i + 1 < end; i += 2) plain += static_cast<char>(std::stoi(result.out.substr(i, 2), nullptr, 16));
    plains.push_back(plain);
  }
  return plains;
}

TEST(CryptoBox, RoundTripsTextWithFreshTokens) {
  const CryptoBox box = get_crypto_box(generate_fernet_key());
  for (const std::string& plain : std::vector<std::string>{"", "sk-abc123", "Ωmega ключ 🔑", std::string(1000, 'x')}) {
    const std::string a = box.encrypt_str(plain);
    const std::string b = box.encrypt_str(plain);
    EXPECT_NE(a, b) << "each token has its own IV";
    EXPECT_EQ(box.decrypt_str(a), plain);
    EXPECT_EQ(box.decrypt_str(b), plain);
  }
}

TEST(CryptoBox, TokenLayout) {
  const CryptoBox box(kReferenceKey);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const auto data = base64_url_decode(box.encrypt_str("0123456789abcdef"));  // one full block: padding adds a block
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->size(), 1u + 8 + 16 + 32 + 32);
  EXPECT_EQ(static_cast<unsigned char>((*data)[0]), 0x80);
  long long timestamp = 0;
  for (int i = 1; i <= 8; ++i) timestamp = (timestamp << 8) | static_cast<unsigned char>((*data)[i]);
  EXPECT_GE(timestamp, before);
  EXPECT_LE(timestamp, after);
}

TEST(CryptoBox, DecryptsTokenMadeByPythonCryptography) {
  EXPECT_EQ(CryptoBox(kReferenceKey).decrypt_str(kReferenceToken), kReferencePlain);
}

TEST(CryptoBox, PythonCryptographyDecryptsOurTokens) {
  const std::string key = generate_fernet_key();
  const std::vector<std::string> plains = {"sk-live-1234567890", "", kReferencePlain};
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {key, CryptoBox(key).encrypt_str(plains[0])},
      {key, CryptoBox(key).encrypt_str(plains[1])},
      {kReferenceKey, CryptoBox(kReferenceKey).encrypt_str(plains[2])},
  };
  EXPECT_EQ(python_decrypt(pairs), plains);
}

TEST(CryptoBox, BadTokensFailWithCryptoError) {
  const std::string token = kReferenceToken;
  std::string flipped = token;
  flipped[token.size() / 2] = flipped[token.size() / 2] == 'A' ? 'B' : 'A';
  const std::string foreign = CryptoBox(generate_fernet_key()).encrypt_str(kReferencePlain);
  // Byte-level changes that leave the ciphertext decryptable: only the MAC catches them.
  const auto changed_byte = [&](std::size_t offset, bool from_end) {
    std::string data = *base64_url_decode(token);
    data[from_end ? data.size() - 1 - offset : offset] ^= 0x01;
    return base64_url_encode(data);
  };

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one character changed", flipped},
      {"made with another key", foreign},
      {"timestamp changed", changed_byte(8, false)},
      {"MAC changed", changed_byte(0, true)},
      {"signed but not UTF-8", kReferenceBinaryToken},
      {"truncated", token.substr(0, token.size() - 8)},
      {"empty", ""},
      {"not base64", "not a token at all!"},
      {"standard alphabet", "gAAAAA+/" + token.substr(8)},
      {"too short", base64_url_encode(std::string("\x80", 1) + std::string(40, '\0'))},
  };
  const CryptoBox box(kReferenceKey);
  for (const auto& [name, bad] : cases) {
    try {
      box.decrypt_str(bad);
      ADD_FAILURE() << name << ": no error";
    } catch (const CryptoError& e) {
      EXPECT_STREQ(e.what(), kDecryptMessage) << name;
    }
  }
}

std::string missing_key_message(const std::optional<std::string>& key) {
  try {
    get_crypto_box(key);
  } catch (const CryptoError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no CryptoError";
  return {};
}

TEST(CryptoBox, MissingKeyIsCryptoErrorWithWorkingHint) {
  const std::string message = missing_key_message(std::nullopt);
  EXPECT_EQ(missing_key_message(""), message);
  const std::string prefix =
      "CORVANTA_SECRET_KEY is required to store/use encrypted API keys. Generate one with: python3 -c '";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;

  // The quoted program in the hint really prints a usable key.
  const std::string program = message.substr(prefix.size(), message.rfind('\'') - prefix.size());
  const auto result = run_process({"python3", "-c", program}, {.timeout = std::chrono::seconds(60)});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string printed = result.out.substr(0, result.out.find('\n'));
  EXPECT_EQ(printed.size(), 44u);
  EXPECT_NO_THROW(get_crypto_box(printed).encrypt_str("x"));
}

TEST(CryptoBox, MalformedKeyIsNotCryptoError) {
  const std::vector<std::string> keys = {
      "not-a-key",
      std::string(kReferenceKey).substr(0, 43),            // padding missing
      base64_url_encode(std::string(31, 'k')),             // 31 bytes
      base64_url_encode(std::string(33, 'k')),             // 33 bytes
      "   ",
      " " + std::string(kReferenceKey),
  };
  for (const auto& key : keys) {
    EXPECT_THROW(get_crypto_box(key), InvalidKeyError) << key;
  }
}

TEST(CryptoBox, GeneratedKeysAreDistinctFernetKeys) {
  const std::string a = generate_fernet_key();
  const std::string b = generate_fernet_key();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 44u);
  EXPECT_EQ(a.back(), '=');
  const auto raw = base64_url_decode(a);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 32u);
}

}  // namespace
