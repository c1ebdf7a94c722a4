#pragma once
// Live group-conversation sockets by conversation id, and the broadcast over them.
#include "common/json.hpp"
#include "web/server/websocket.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ombrix::web {

class GroupSocketRegistry {
 public:
  void add(const std::string& conversation_id, const std::shared_ptr<WebSocket>& socket);
  // Drops the conversation's entry when its set becomes empty.
  void remove(const std::string& conversation_id, const std::shared_ptr<WebSocket>& socket);
  std::set<std::shared_ptr<WebSocket>> sockets_for(const std::string& conversation_id) const;
  std::size_t conversation_count() const;

 private:
  mutable std::mutex group_ws_lock_;  // never held while sending
  std::map<std::string, std::set<std::shared_ptr<WebSocket>>> group_ws_clients_;
};

// Sends one JSON object to every socket watching the conversation (hyphenated
// id); sockets found closed are removed and not tried again.
void _group_ws_broadcast(GroupSocketRegistry& registry, const std::string& conversation_id, const Json& payload);

}  // namespace ombrix::web
