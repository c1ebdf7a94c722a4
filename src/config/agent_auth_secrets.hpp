#pragma once
// The workspace credentials document of a bot holds SSH keys, passphrases and
// tokens. It is kept encrypted with the secret box when it holds any of them,
// and shown to the studio with those values replaced by their hints.
#include "config/crypto_box.hpp"

#include <string>
#include <string_view>

namespace ombrix {

// True for a member name that carries a secret (tokens, private keys,
// passphrases, passwords); paths and file names of keys are not secrets.
bool is_agent_auth_secret_name(std::string_view name);

// The document as it is stored: encrypted when it holds a secret member (the
// box is then required: CryptoError without one), otherwise the text as given.
std::string seal_agent_auth(std::string_view document, const CryptoBox* box);

// The stored value as document text: plain JSON as it is (values written before
// encryption was introduced), an encrypted one decrypted. Throws CryptoError when
// it cannot be decrypted.
std::string open_agent_auth(std::string_view stored, const CryptoBox* box);

// The document with every secret member's text replaced by its hint; text that
// is not a JSON object is returned unchanged.
std::string mask_agent_auth(std::string_view document);

// An edited document in which a secret member still holding the hint of the
// stored value gets the stored value back, so that a studio round trip of the
// masked form keeps the secrets.
std::string restore_masked_agent_auth(std::string_view edited, std::string_view stored_document);

}  // namespace ombrix
