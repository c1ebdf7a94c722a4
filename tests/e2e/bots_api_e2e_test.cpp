// The bots and integration tools API over HTTP against the real server.
#include "common/uuid.hpp"
#include "config/crypto_box.hpp"
#include "config/secrets_display.hpp"
#include "store/app_settings_store.hpp"
#include "store/bot_store.hpp"
#include "store/engine.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

class BotsApiTest : public ::testing::Test {
 protected:
  HttpResult call(const std::string& method, const std::string& path, const Json& body = Json()) {
    return http_request(method, server.base_url() + path, {"Content-Type: application/json"},
                        body.is_null() ? std::string() : dump_json(body));
  }

  Json create_bot(Json body) {
    HttpResult result = call("POST", "/api/bots", body);
    EXPECT_EQ(result.status, 200) << result.body;
    return result.json();
  }

  // The server's own database, opened beside it.
  Engine database() { return Engine("sqlite:///" + (server.data_dir() / "corvanta.db").string()); }

  ServerProcess server;
};

TEST_F(BotsApiTest, CreationFillsDefaultsAndNormalises) {
  const Json bot = create_bot({{"name", "Ada"}, {"system_prompt", "Be brief."}});
  const std::vector<std::pair<std::string, Json>> expected = {
      {"llm_provider", "openai"},     {"openai_model", "o4-mini"},      {"web_search_model", "o4-mini"},
      {"summary_model", "o4-mini"},   {"codex_model", "gpt-5.1-codex-mini"}, {"history_window_turns", 16},
      {"disabled_tools", Json::array()}, {"data_agent_auth_json", "{}"}, {"openai_tts_speed", 1.0},
      {"openai_asr_model", "gpt-4o-mini-transcribe"}, {"start_message_mode", "llm"}, {"language", "en"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(bot[key], value) << key;
  EXPECT_EQ(bot.begin().key(), "id");
  EXPECT_EQ(call("GET", "/api/bots/" + bot["id"].get<std::string>()).json(), bot);

  const Json odd = create_bot({{"name", "B"}, {"system_prompt", "p"}, {"llm_provider", "foo"},
                               {"history_window_turns", 0}, {"openai_model", " gpt-4.1 "}, {"summary_model", " "}});
  EXPECT_EQ(odd["llm_provider"], "openai");
  EXPECT_EQ(odd["history_window_turns"], 16);
  EXPECT_EQ(odd["openai_model"], "gpt-4.1");
  EXPECT_EQ(odd["summary_model"], "gpt-4.1");
}

TEST_F(BotsApiTest, DefaultModelSettingAppliesOnlyToAnEmptyModel) {
  {
    Engine engine = database();
    UnitOfWork work(engine);
    set_app_setting(work, "default_llm_model", " gpt-4.1-mini ");
    set_app_setting(work, "default_llm_provider", "OpenRouter");
  }
  const Json empty = create_bot({{"name", "A"}, {"system_prompt", "p"}, {"openai_model", ""}, {"llm_provider", ""}});
  EXPECT_EQ(empty["openai_model"], "gpt-4.1-mini");
  EXPECT_EQ(empty["llm_provider"], "openrouter");
  const Json absent = create_bot({{"name", "A"}, {"system_prompt", "p"}});
  EXPECT_EQ(absent["openai_model"], "o4-mini");
  EXPECT_EQ(absent["llm_provider"], "openai");
}

TEST_F(BotsApiTest, MalformedBodiesAndIdsAreRefusedWith422) {
  const std::vector<std::tuple<std::string, std::string, Json, std::string>> cases = {
      {"POST", "/api/bots", {{"system_prompt", "p"}}, "name"},
      {"POST", "/api/bots", {{"name", "n"}, {"system_prompt", "p"}, {"history_window_turns", "x"}}, "history_window_turns"},
      {"POST", "/api/bots", {{"name", 5}, {"system_prompt", "p"}}, "name"},
      {"GET", "/api/bots/not-a-uuid", Json(), "bot_id"},
  };
  for (const auto& [method, path, body, field] : cases) {
    const HttpResult result = call(method, path, body);
    ASSERT_EQ(result.status, 422) << path << " " << result.body;
    const Json detail = result.json()["detail"];
    ASSERT_TRUE(detail.is_array());
    EXPECT_EQ(detail[0]["loc"].back(), field);
  }
  EXPECT_EQ(http_request("POST", server.base_url() + "/api/bots", {}, "{not json").status, 422);
}

TEST_F(BotsApiTest, UpdatesNormaliseFieldsAndRefuseBadValues) {
  const std::string id = create_bot({{"name", "A"}, {"system_prompt", "p"}})["id"];
  HttpResult updated = call("PUT", "/api/bots/" + id,
                            {{"disabled_tools", {"web_search", "web_search", " ", "http_request", "set_metadata"}},
                             {"history_window_turns", 0}, {"openai_tts_voice", " nova "}, {"codex_model", nullptr},
                             {"llm_provider", " LOCAL "}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  Json bot = updated.json();
  EXPECT_EQ(bot["disabled_tools"], Json({"http_request", "web_search"}));
  EXPECT_EQ(bot["history_window_turns"], 1);
  EXPECT_EQ(bot["openai_tts_voice"], "nova");
  EXPECT_EQ(bot["codex_model"], "");
  EXPECT_EQ(bot["llm_provider"], "local");

  const HttpResult refused = call("PUT", "/api/bots/" + id, {{"llm_provider", "foo"}, {"language", "fr"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["detail"], "Unsupported LLM provider.");
  EXPECT_EQ(call("PUT", "/api/bots/" + id, {{"language", "fr"}, {"name", nullptr}}).status, 500);
  EXPECT_EQ(call("GET", "/api/bots/" + id).json()["language"], "en");

  EXPECT_EQ(call("PUT", "/api/bots/" + id, Json::object()).json()["name"], "A");
  EXPECT_EQ(call("GET", "/api/bots/5f0e8a1c-0000-4000-8000-000000000000").status, 500);
  EXPECT_EQ(call("DELETE", "/api/bots/5f0e8a1c-0000-4000-8000-000000000000").json(), Json({{"ok", true}}));
  EXPECT_EQ(call("DELETE", "/api/bots/" + id).status, 200);
  EXPECT_EQ(call("GET", "/api/bots/" + id).status, 500);
}

TEST_F(BotsApiTest, ListingShowsStatisticsWithZerosAndNullAverages) {
  const std::size_t before = call("GET", "/api/bots").json()["items"].size();  // the listing is now kept
  create_bot({{"name", "Quiet"}, {"system_prompt", "p"}});
  const HttpResult listing = call("GET", "/api/bots");
  const Json items = listing.json()["items"];
  EXPECT_EQ(items.size(), before + 1);
  const HttpResult head = call("HEAD", "/api/bots");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(listing.body.size()));
  EXPECT_EQ(head.body, "");
  const auto quiet = std::find_if(items.begin(), items.end(), [](const Json& b) { return b["name"] == "Quiet"; });
  ASSERT_NE(quiet, items.end());
  EXPECT_EQ(items.front()["name"], "Quiet");  // most recently updated first
  EXPECT_EQ((*quiet)["stats"], Json::parse(R"({"conversations":0,"input_tokens":0,"output_tokens":0,"cost_usd":0.0,
      "avg_llm_ttfb_ms":null,"avg_llm_total_ms":null,"avg_total_ms":null})"));
}

TEST_F(BotsApiTest, WorkspaceCredentialsAreStoredEncryptedAndShownMasked) {
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXktdjE";
  const Json auth = {{"ssh_private_key", key}, {"preferred_repo_url", "git@host:me/repo.git"}};
  const Json bot = create_bot({{"name", "W"}, {"system_prompt", "p"}, {"data_agent_auth_json", dump_json(auth)}});
  const Json shown = Json::parse(bot["data_agent_auth_json"].get<std::string>());
  EXPECT_EQ(shown["ssh_private_key"], build_hint(key));
  EXPECT_EQ(shown["preferred_repo_url"], "git@host:me/repo.git");

  // The studio sends the masked document back with another change.
  Json edited = shown;
  edited["preferred_repo_url"] = "git@host:me/other.git";
  ASSERT_EQ(call("PUT", "/api/bots/" + bot["id"].get<std::string>(), {{"data_agent_auth_json", dump_json(edited)}}).status,
            200);

  Engine engine = database();
  UnitOfWork work(engine);
  const std::string stored = get_bot(work, *parse_uuid_hex(bot["id"].get<std::string>())).data_agent_auth_json;
  EXPECT_EQ(stored.find("BEGIN OPENSSH"), std::string::npos);
  const CryptoBox box(read_file(server.data_dir() / "secret.key"));
  const Json opened = Json::parse(box.decrypt_str(stored));
  EXPECT_EQ(opened["ssh_private_key"], key);
  EXPECT_EQ(opened["preferred_repo_url"], "git@host:me/other.git");
}

TEST_F(BotsApiTest, ToolsKeepHeadersSecretAndBelongToTheirBot) {
  const std::string bot_id = create_bot({{"name", "T"}, {"system_prompt", "p"}})["id"];
  const std::string other_id = create_bot({{"name", "O"}, {"system_prompt", "p"}})["id"];
  const std::string tools = "/api/bots/" + bot_id + "/tools";
  const Json headers = {{"Authorization", "Bearer sk-abcdefghijklmnopqrstuvwxyz"}};
  HttpResult created = call("POST", tools,
                            {{"name", "weather"}, {"url", "https://example.test/w"}, {"args_required", {"city", "día"}},
                             {"headers_template_json", dump_json(headers)}});
  ASSERT_EQ(created.status, 200) << created.body;
  const Json tool = created.json();
  EXPECT_EQ(tool["headers_template_json"], "{}");
  EXPECT_TRUE(tool["headers_configured"].get<bool>());
  EXPECT_EQ(tool["headers_template_json_masked"].get<std::string>().find("abcdefghijklmnop"), std::string::npos);
  EXPECT_EQ(tool["args_required"], Json({"city", "día"}));
  EXPECT_EQ(tool["parameters_schema_json"], "");
  EXPECT_EQ(tool["method"], "GET");
  ASSERT_EQ(call("POST", tools, {{"name", "weather"}, {"url", "https://example.test/2"}}).status, 200);

  const Json listing = call("GET", tools).json();
  EXPECT_EQ(listing["items"].size(), 2u);
  ASSERT_TRUE(listing["system_tools"].is_array());
  EXPECT_FALSE(listing["system_tools"].empty());

  const std::string tool_path = tools + "/" + tool["id"].get<std::string>();
  EXPECT_TRUE(call("PUT", tool_path, {{"description", "d"}}).json()["headers_configured"].get<bool>());
  EXPECT_FALSE(call("PUT", tool_path, {{"headers_template_json", nullptr}}).json()["headers_configured"].get<bool>());

  const std::string foreign = "/api/bots/" + other_id + "/tools/" + tool["id"].get<std::string>();
  for (const char* method : {"PUT", "DELETE"}) {
    const HttpResult result = call(method, foreign, Json::object());
    EXPECT_EQ(result.status, 404) << method;
    EXPECT_EQ(result.json()["detail"], "Tool not found");
  }
  EXPECT_EQ(call("DELETE", tool_path).status, 200);
  EXPECT_EQ(call("DELETE", tool_path).status, 500);
}

}  // namespace
