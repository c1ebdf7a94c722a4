#include "web/server/router.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ombrix::web;

namespace {

TEST(MatchPattern, LiteralsAndParameters) {
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
    std::map<std::string, std::string> params;
  };
  const std::vector<Case> cases = {
      {"/api/status", "/api/status", true, {}},
      {"/api/status", "/api/status/", false, {}},
      {"/api/status", "/api/statusx", false, {}},
      {"/api/status", "/api", false, {}},
      {"/", "/", true, {}},
      {"/api/bots/{bot_id}", "/api/bots/42", true, {{"bot_id", "42"}}},
      {"/api/bots/{bot_id}", "/api/bots/", false, {}},  // a parameter is never empty
      {"/api/bots/{bot_id}", "/api/bots", false, {}},
      {"/api/bots/{bot_id}", "/api/bots/1/2", false, {}},
      {"/api/bots/{bot_id}/tools/{tool_id}", "/api/bots/b 1/tools/t-2", true, {{"bot_id", "b 1"}, {"tool_id", "t-2"}}},
      {"/api/bots/{bot_id}/tools/{tool_id}", "/api/bots/b/tool/t", false, {}},
      {"/x/{a}", "/X/1", false, {}},  // literal segments are case-sensitive
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> params{{"stale", "value"}};
    const bool matched = match_pattern(c.pattern, c.path, params);
    EXPECT_EQ(matched, c.matches) << c.pattern << " vs " << c.path;
    if (matched) {
      EXPECT_EQ(params, c.params) << c.pattern << " vs " << c.path;
    }
  }
}

Handler named(std::string name) {
  return [name](Request&) { return text_response(name, "text/plain"); };
}

std::string run(const Router::Match& match) {
  Request request;
  return match.route->handler(request).body;
}

TEST(Router, FirstMatchingRouteInRegistrationOrderWins) {
  Router router;
  router.add("GET", "/api/bots/{bot_id}", named("by-id"));
  router.add("GET", "/api/bots/special", named("special"));
  router.add("POST", "/api/bots/special", named("post-special"));

  auto match = router.match("GET", "/api/bots/special", false);
  ASSERT_NE(match.route, nullptr);
  EXPECT_EQ(run(match), "by-id");
  EXPECT_EQ(match.params, (std::map<std::string, std::string>{{"bot_id", "special"}}));

  match = router.match("POST", "/api/bots/special", false);
  ASSERT_NE(match.route, nullptr);
  EXPECT_EQ(run(match), "post-special");
}

TEST(Router, ReportsPathMatchedWithOtherMethodFor405) {
  Router router;
  router.add("GET", "/api/status", named("status"));
  router.add("DELETE", "/api/bots/{id}", named("delete"));

  auto match = router.match("POST", "/api/status", false);
  EXPECT_EQ(match.route, nullptr);
  EXPECT_TRUE(match.path_matched_other_method);

  match = router.match("GET", "/api/nothing", false);
  EXPECT_EQ(match.route, nullptr);
  EXPECT_FALSE(match.path_matched_other_method);

  // HEAD is served by the GET route.
  match = router.match("HEAD", "/api/status", false);
  ASSERT_NE(match.route, nullptr);
  EXPECT_EQ(run(match), "status");
  match = router.match("HEAD", "/api/bots/1", false);
  EXPECT_EQ(match.route, nullptr);
  EXPECT_TRUE(match.path_matched_other_method);
}

TEST(Router, WebSocketAndHttpRoutesAreSeparate) {
  Router router;
  int socket_opened = 0;
  router.add("GET", "/ws/bots/{bot_id}/talk", named("http"));
  router.add_websocket("/ws/bots/{bot_id}/talk", [&](std::shared_ptr<WebSocket>) { ++socket_opened; });

  auto match = router.match("GET", "/ws/bots/7/talk", true);
  ASSERT_NE(match.route, nullptr);
  ASSERT_TRUE(static_cast<bool>(match.route->websocket));
  EXPECT_EQ(match.route->run_on, RunOn::loop);
  EXPECT_EQ(match.params.at("bot_id"), "7");
  match.route->websocket(nullptr);
  EXPECT_EQ(socket_opened, 1);

  match = router.match("GET", "/ws/bots/7/talk", false);
  ASSERT_NE(match.route, nullptr);
  EXPECT_FALSE(static_cast<bool>(match.route->websocket));
  EXPECT_EQ(run(match), "http");

  // A socket upgrade on a path that only has an HTTP route is not a socket route.
  Router http_only;
  http_only.add("GET", "/api/status", named("status"));
  EXPECT_EQ(http_only.match("GET", "/api/status", true).route, nullptr);
}

}  // namespace
