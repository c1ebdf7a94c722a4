// The guide's identity, the widget configuration, opening studio pages and the
// local runtime routes, over HTTP against the real server.
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::test;

namespace {

using Env = std::map<std::string, std::string>;

// Sends every request with a JSON content type, and an empty body when none is given.
HttpResult call(const ServerProcess& server, const std::string& method, const std::string& path,
                const std::string& body = "") {
  return http_request(method, server.base_url() + path, {"Content-Type: application/json"}, body);
}

// The guide answers with exactly two fields, a non-empty name, and the same body on a second call.
TEST(CoreApi, SystemBotIsTheGuide) {
  ServerProcess server;
  const Json first = call(server, "GET", "/api/system-bot").json();
  EXPECT_EQ(first.size(), 2u);
  EXPECT_FALSE(first["name"].get<std::string>().empty());
  EXPECT_EQ(call(server, "GET", "/api/system-bot").json(), first);
}

// Before anything is set, both bot fields are null and the mode is mic.
TEST(CoreApi, WidgetConfigurationDistinguishesClearedFromNeverSet) {
  ServerProcess server;
  EXPECT_EQ(call(server, "GET", "/api/widget-config").json(),
            Json::parse(R"({"bot_id":null,"bot_name":null,"widget_mode":"mic"})"));

  const Json guide = call(server, "GET", "/api/system-bot").json();
  const std::string id = guide["id"];
  // The bot id is sent padded with spaces and the mode in capitals; the answer holds the trimmed
  // id, the guide's name and the lowercased mode.
  Json set = call(server, "POST", "/api/widget-config", R"({"bot_id":" )" + id + R"( ","widget_mode":"TEXT"})").json();
  EXPECT_EQ(set, Json({{"bot_id", id}, {"bot_name", guide["name"]}, {"widget_mode", "text"}}));
  EXPECT_EQ(call(server, "GET", "/api/widget-config").json(), set);

  // The bot field is applied before the mode is checked, so the empty bot id is kept as "" even
  // though the request fails with 400.
  const HttpResult bad_mode = call(server, "POST", "/api/widget-config", R"({"bot_id":"","widget_mode":"video"})");
  EXPECT_EQ(bad_mode.status, 400);
  EXPECT_EQ(bad_mode.json()["detail"], "widget_mode must be 'mic' or 'text'");
  // The bot change before the refused mode stays: the widget bot is cleared.
  EXPECT_EQ(call(server, "GET", "/api/widget-config").json(),
            Json::parse(R"({"bot_id":"","bot_name":null,"widget_mode":"text"})"));
  // Posting an empty bot id again answers null.
  EXPECT_EQ(call(server, "POST", "/api/widget-config", R"({"bot_id":""})").json()["bot_id"], nullptr);

  // Both a value that is not a UUID and a UUID naming no bot fail with 500.
  for (const char* unknown : {R"({"bot_id":"nope"})", R"({"bot_id":"5f0e8a1c-0000-4000-8000-000000000000"})"}) {
    EXPECT_EQ(call(server, "POST", "/api/widget-config", unknown).status, 500) << unknown;
  }
}

TEST(CoreApi, OpenDashboardPassesOneUrlToTheOpener) {
  // A fake xdg-open put first on PATH appends "argument count:first argument" to a log, so the
  // test sees exactly what the server passed to it.
  TempDir bin;
  const auto log = bin.path() / "opened.log";
  write_file(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + log.string() + "'\n");
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  ServerProcess server(Env{{"PATH", bin.str() + ":" + std::getenv("PATH")}, {"CORVANTA_OPEN_PATH", "/widget"}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  // An empty body opens the configured /widget path, an absolute URL is replaced by /dashboard,
  // and a relative path gets a leading slash with its space encoded as %20 and its other
  // characters kept; each log line starting "1:" shows the URL arrived as one argument.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", base + "/widget"},
      {R"({"path":"https://evil.example/x"})", base + "/dashboard"},
      {R"J({"path":"bots/a b;$(id)"})J", base + "/bots/a%20b;$(id)"},
  };
  std::string expected_log;
  for (const auto& [body, url] : cases) {
    const HttpResult result = call(server, "POST", "/api/open-dashboard", body);
    EXPECT_EQ(result.json(), Json({{"ok", true}, {"url", url}})) << body;
    expected_log += "1:" + url + "\n";
  }
  EXPECT_EQ(read_file(log), expected_log);
}

TEST(CoreApi, LocalRuntimeRoutesReportStateCatalogueAndRefusedSetup) {
  // The port from the environment is reported back; with nothing installed the state is idle and
  // the model list is empty.
  ServerProcess server(Env{{"VEQ_LOCAL_LLM_PORT", "12345"}});
  const Json status = call(server, "GET", "/api/local/status").json();
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["server_port"], 12345);
  EXPECT_EQ(call(server, "GET", "/api/local/models").json(), Json({{"items", Json::array()}}));

  // Both an empty setup body and a bare model id are refused with 400.
  const HttpResult missing = call(server, "POST", "/api/local/setup", "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json()["detail"], "Model id or custom URL required.");
  const HttpResult refused = call(server, "POST", "/api/local/setup", R"({"model_id":"qwen"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(refused.json()["detail"].get<std::string>().empty());
}

}  // namespace
