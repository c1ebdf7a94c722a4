/*
 * Checks the registry that maps a conversation id to its web sockets, and the broadcast that sends
 * a JSON payload to them. The registry holds a set of sockets per conversation and drops a
 * conversation's entry once its set is empty. The broadcast looks up one conversation, sends to
 * the sockets that report open, and removes those that do not. A recording socket keeps what was
 * sent and counts open checks, so tests can read both.
 */
#include "web/app/group_sockets.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ombrix::web;
using ombrix::Json;

namespace {

// Records what is sent; `open` can be switched off to play a socket whose
// client has gone away.
class RecordingSocket : public WebSocket {
 public:
  const Request& request() const override { return request_; }
  void send_text(std::string text) override { sent.push_back(std::move(text)); }
  // Binary frames get a marker prefix so they can be told apart from text in the same list.
  void send_binary(std::string data) override { sent.push_back("<binary>" + data); }
  void close(int, std::string) override { open = false; }
  bool is_open() const override {
    // Counting calls lets a test show that a removed socket is no longer checked.
    ++open_checks;
    return open;
  }
  // Handlers are ignored because these tests never deliver messages or close events.
  void on_message(std::function<void(std::string, bool)>) override {}
  void on_close(std::function<void()>) override {}

  bool open = true;
  std::vector<std::string> sent;
  // mutable because is_open is const yet must count.
  mutable int open_checks = 0;

 private:
  Request request_;
};

// Two distinct conversation ids, so each test can check that one conversation's sockets are
// untouched by the other's.
const std::string kConv = "6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kOther = "11111111-2222-4333-8444-555555555555";

// Adding the same socket twice keeps one copy, and one socket may sit under several conversations.
// Removing the last socket of a conversation drops its entry, so the count falls from 2 to 1.
// Removing from an unknown or already removed entry changes nothing.
TEST(GroupSocketRegistry, AddRemoveDropsEmptyEntries) {
  GroupSocketRegistry registry;
  auto a = std::make_shared<RecordingSocket>();
  auto b = std::make_shared<RecordingSocket>();
  registry.add(kConv, a);
  registry.add(kConv, a);  // a set: adding twice keeps one
  registry.add(kConv, b);
  registry.add(kOther, b);
  EXPECT_EQ(registry.sockets_for(kConv).size(), 2u);
  EXPECT_EQ(registry.conversation_count(), 2u);

  registry.remove(kConv, a);
  EXPECT_EQ(registry.sockets_for(kConv).size(), 1u);
  registry.remove(kConv, b);
  EXPECT_TRUE(registry.sockets_for(kConv).empty());
  EXPECT_EQ(registry.conversation_count(), 1u);
  EXPECT_EQ(registry.sockets_for(kOther).size(), 1u);

  registry.remove("unknown", b);  // harmless
  registry.remove(kConv, b);
  EXPECT_EQ(registry.conversation_count(), 1u);
}

// A broadcast to a conversation with no sockets sends nothing and must not create an empty entry.
TEST(GroupBroadcast, NoSocketsDoesNothing) {
  GroupSocketRegistry registry;
  auto other = std::make_shared<RecordingSocket>();
  registry.add(kOther, other);
  _group_ws_broadcast(registry, kConv, Json{{"type", "message"}});
  EXPECT_TRUE(other->sent.empty());
  EXPECT_EQ(registry.conversation_count(), 1u);
  EXPECT_TRUE(registry.sockets_for(kConv).empty());  // no entry is created
}

TEST(GroupBroadcast, SendsTheSameUnescapedTextToEveryOpenSocket) {
  GroupSocketRegistry registry;
  auto a = std::make_shared<RecordingSocket>();
  auto b = std::make_shared<RecordingSocket>();
  auto bystander = std::make_shared<RecordingSocket>();
  registry.add(kConv, a);
  registry.add(kConv, b);
  registry.add(kOther, bystander);

  const Json payload = {{"type", "message"}, {"text", "héllo — 你好 🎉"}, {"n", 2}};
  _group_ws_broadcast(registry, kConv, payload);

  ASSERT_EQ(a->sent.size(), 1u);
  ASSERT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(a->sent[0], b->sent[0]);
  EXPECT_EQ(Json::parse(a->sent[0]), payload);
  EXPECT_NE(a->sent[0].find("héllo — 你好 🎉"), std::string::npos) << a->sent[0];
  EXPECT_EQ(a->sent[0].find("\\u"), std::string::npos) << a->sent[0];
  EXPECT_TRUE(bystander->sent.empty());
}

// A socket found closed is skipped and removed during the broadcast. Reopening it later does not
// bring it back: the second broadcast reaches only the live socket and does not even call is_open
// on the removed one.
TEST(GroupBroadcast, ClosedSocketIsRemovedAndNotTriedAgain) {
  GroupSocketRegistry registry;
  auto live = std::make_shared<RecordingSocket>();
  auto gone = std::make_shared<RecordingSocket>();
  gone->open = false;
  registry.add(kConv, live);
  registry.add(kConv, gone);

  _group_ws_broadcast(registry, kConv, Json{{"seq", 1}});
  EXPECT_EQ(live->sent.size(), 1u);
  EXPECT_TRUE(gone->sent.empty());
  const auto remaining = registry.sockets_for(kConv);
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(*remaining.begin(), live);

  const int checks_after_first = gone->open_checks;
  gone->open = true;  // even if it came back, it is no longer registered
  _group_ws_broadcast(registry, kConv, Json{{"seq", 2}});
  EXPECT_EQ(live->sent.size(), 2u);
  EXPECT_TRUE(gone->sent.empty());
  EXPECT_EQ(gone->open_checks, checks_after_first);
}

// When the only socket is closed, the broadcast removes it and with it the conversation's entry,
// leaving the other conversation in place.
TEST(GroupBroadcast, EntryDroppedWhenLastSocketIsGone) {
  GroupSocketRegistry registry;
  auto only = std::make_shared<RecordingSocket>();
  auto other = std::make_shared<RecordingSocket>();
  registry.add(kConv, only);
  registry.add(kOther, other);
  only->open = false;

  _group_ws_broadcast(registry, kConv, Json{{"type", "ping"}});
  EXPECT_TRUE(only->sent.empty());
  EXPECT_EQ(registry.conversation_count(), 1u);
  EXPECT_TRUE(registry.sockets_for(kConv).empty());
  EXPECT_EQ(registry.sockets_for(kOther).size(), 1u);
}

}  // namespace
