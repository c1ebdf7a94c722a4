#pragma once
// Secrets in the store: provider API keys and git tokens (encrypted with the
// secret box) and public client keys (only their SHA-256 is kept).
#include "config/crypto_box.hpp"
#include "store/engine.hpp"
#include "store/not_found.hpp"
#include "store/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// --- Provider API keys ---

// Newest created_at first; only keys of exactly `provider` when one is given.
std::vector<ApiKey> list_keys(UnitOfWork& work, const std::optional<std::string>& provider = std::nullopt);
// NotFoundError "API key not found".
ApiKey get_key(UnitOfWork& work, std::string_view key_id);
// The newest key of the provider; absent for an empty provider or none stored.
std::optional<ApiKey> get_latest_key(UnitOfWork& work, std::string_view provider);
// Stores the secret exactly as passed, encrypted; the hint is built from it.
ApiKey create_key(UnitOfWork& work, const CryptoBox& crypto, std::string_view provider, std::string_view name,
                  std::string_view secret);
// An unknown id does nothing.
void delete_key(UnitOfWork& work, std::string_view key_id);
// The plaintext of the provider's newest key, absent when there is none.
// Throws CryptoError when the stored token does not decrypt.
std::optional<std::string> decrypt_provider_key(UnitOfWork& work, const CryptoBox& crypto, std::string_view provider);

// --- Public client keys ---

// SHA-256 of the UTF-8 bytes as 64 lower-case hex digits.
std::string client_key_hash(std::string_view secret);

// Newest created_at first.
std::vector<ClientKey> list_client_keys(UnitOfWork& work);
// NotFoundError "Client key not found".
ClientKey get_client_key(UnitOfWork& work, std::string_view key_id);
// Keeps the hint and the hash of the secret, never the secret; origins are
// trimmed; bot ids are stored as a JSON array of the texts given.
ClientKey create_client_key(UnitOfWork& work, std::string_view name, std::string_view secret,
                            std::string_view allowed_origins = {},
                            const std::optional<std::vector<std::string>>& allowed_bot_ids = std::nullopt);
// An unknown id does nothing.
void delete_client_key(UnitOfWork& work, std::string_view key_id);
// The first key whose hash matches the secret (hashed exactly as passed);
// absent for an empty secret without a query.
std::optional<ClientKey> verify_client_key(UnitOfWork& work, std::string_view secret);

// --- Git tokens (at most one per provider) ---

std::optional<GitToken> get_git_token(UnitOfWork& work, std::string_view provider);
// Replaces ciphertext and hint of the provider's row (updated_at = now) or
// inserts the row (created_at = updated_at = now). Returns the stored row.
GitToken upsert_git_token(UnitOfWork& work, std::string_view provider, std::string_view token_ciphertext,
                          std::string_view hint);

}  // namespace ombrix
