#include "store/key_store.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "config/secrets_display.hpp"
#include "store/record_sql.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace ombrix {

namespace {

template <class R>
void delete_by_id(UnitOfWork& work, std::string_view id) {
  WriteScope scope(work);
  SQLite::Statement remove(work.db(), "DELETE FROM " + std::string(RecordTable<R>::table) + " WHERE id = ?");
  remove.bind(1, id_key(id));
  remove.exec();
  scope.commit();
}

}  // namespace

std::vector<ApiKey> list_keys(UnitOfWork& work, const std::optional<std::string>& provider) {
  if (provider) return select_records<ApiKey>(work.db(), "WHERE provider = ? ORDER BY created_at DESC", {*provider});
  return select_records<ApiKey>(work.db(), "ORDER BY created_at DESC");
}

ApiKey get_key(UnitOfWork& work, std::string_view key_id) {
  auto key = select_first<ApiKey>(work.db(), "WHERE id = ?", {id_key(key_id)});
  if (!key) throw NotFoundError("API key not found");
  return *key;
}

std::optional<ApiKey> get_latest_key(UnitOfWork& work, std::string_view provider) {
  if (provider.empty()) return std::nullopt;
  return select_first<ApiKey>(work.db(), "WHERE provider = ? ORDER BY created_at DESC", {std::string(provider)});
}

ApiKey create_key(UnitOfWork& work, const CryptoBox& crypto, std::string_view provider, std::string_view name,
                  std::string_view secret) {
  ApiKey key{new_uuid_hex(), std::string(provider), std::string(name), build_hint(secret),
             crypto.encrypt_str(secret), utc_now()};
  WriteScope scope(work);
  insert_record(work, key);
  scope.commit();
  return key;
}

void delete_key(UnitOfWork& work, std::string_view key_id) { delete_by_id<ApiKey>(work, key_id); }

std::optional<std::string> decrypt_provider_key(UnitOfWork& work, const CryptoBox& crypto, std::string_view provider) {
  auto key = get_latest_key(work, provider);
  if (!key) return std::nullopt;
  return crypto.decrypt_str(key->secret_ciphertext);
}

std::string client_key_hash(std::string_view secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(secret.data(), secret.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::vector<ClientKey> list_client_keys(UnitOfWork& work) {
  return select_records<ClientKey>(work.db(), "ORDER BY created_at DESC");
}

ClientKey get_client_key(UnitOfWork& work, std::string_view key_id) {
  auto key = select_first<ClientKey>(work.db(), "WHERE id = ?", {id_key(key_id)});
  if (!key) throw NotFoundError("Client key not found");
  return *key;
}

ClientKey create_client_key(UnitOfWork& work, std::string_view name, std::string_view secret,
                            std::string_view allowed_origins,
                            const std::optional<std::vector<std::string>>& allowed_bot_ids) {
  Json bot_ids = Json::array();
  if (allowed_bot_ids) {
    for (const auto& id : *allowed_bot_ids) bot_ids.push_back(id);
  }
  ClientKey key{new_uuid_hex(),           std::string(name),  build_hint(secret), client_key_hash(secret),
                utf8_trim(allowed_origins), dump_json(bot_ids), utc_now()};
  WriteScope scope(work);
  insert_record(work, key);
  scope.commit();
  return key;
}

void delete_client_key(UnitOfWork& work, std::string_view key_id) { delete_by_id<ClientKey>(work, key_id); }

std::optional<ClientKey> verify_client_key(UnitOfWork& work, std::string_view secret) {
  if (secret.empty()) return std::nullopt;
  return select_first<ClientKey>(work.db(), "WHERE secret_hash = ? ORDER BY rowid", {client_key_hash(secret)});
}

std::optional<GitToken> get_git_token(UnitOfWork& work, std::string_view provider) {
  return select_first<GitToken>(work.db(), "WHERE provider = ? ORDER BY rowid", {std::string(provider)});
}

GitToken upsert_git_token(UnitOfWork& work, std::string_view provider, std::string_view token_ciphertext,
                          std::string_view hint) {
  // Look-up and write share one write transaction: two concurrent upserts for
  // the same provider cannot both insert.
  WriteScope scope(work);
  const UtcTime now = utc_now();
  auto token = get_git_token(work, provider);
  if (token) {
    token->token_ciphertext = std::string(token_ciphertext);
    token->hint = std::string(hint);
    token->updated_at = now;
    update_record(work, *token);
  } else {
    token = GitToken{new_uuid_hex(), std::string(provider), std::string(hint), std::string(token_ciphertext), now, now};
    insert_record(work, *token);
  }
  scope.commit();
  return *token;
}

}  // namespace ombrix
