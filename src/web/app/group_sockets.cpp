/*
 * Keeps the set of sockets for each conversation behind one mutex and broadcasts to them. The
 * broadcast copies the set out under the lock, then sends and prunes without holding the lock.
 */
#include "web/app/group_sockets.hpp"

#include <vector>

namespace ombrix::web {

void GroupSocketRegistry::add(const std::string& conversation_id, const std::shared_ptr<WebSocket>& socket) {
  std::lock_guard lock(group_ws_lock_);
  group_ws_clients_[conversation_id].insert(socket);
}

void GroupSocketRegistry::remove(const std::string& conversation_id, const std::shared_ptr<WebSocket>& socket) {
  std::lock_guard lock(group_ws_lock_);
  const auto it = group_ws_clients_.find(conversation_id);
  if (it == group_ws_clients_.end()) return;
  it->second.erase(socket);
  // Removing the last socket drops the conversation key, so conversation_count counts only
  // conversations that still have watchers.
  if (it->second.empty()) group_ws_clients_.erase(it);
}

std::set<std::shared_ptr<WebSocket>> GroupSocketRegistry::sockets_for(const std::string& conversation_id) const {
  std::lock_guard lock(group_ws_lock_);
  const auto it = group_ws_clients_.find(conversation_id);
  return it == group_ws_clients_.end() ? std::set<std::shared_ptr<WebSocket>>{} : it->second;
}

std::size_t GroupSocketRegistry::conversation_count() const {
  std::lock_guard lock(group_ws_lock_);
  return group_ws_clients_.size();
}

void _group_ws_broadcast(GroupSocketRegistry& registry, const std::string& conversation_id, const Json& payload) {
  const auto sockets = registry.sockets_for(conversation_id);
  if (sockets.empty()) return;
  // The payload is serialised once, and the same text is sent to every socket.
  const std::string text = dump_json(payload);
  std::vector<std::shared_ptr<WebSocket>> failed;
  for (const auto& socket : sockets) {
    if (socket->is_open()) socket->send_text(text);
    else failed.push_back(socket);
  }
  // Closed sockets are removed after the loop, each through remove, which takes the lock again.
  for (const auto& socket : failed) registry.remove(conversation_id, socket);
}

}  // namespace ombrix::web
