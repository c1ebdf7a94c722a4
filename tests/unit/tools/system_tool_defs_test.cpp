/*
 * Checks the built-in tool definitions in two ways. Each builder's output must equal a
 * hand-written JSON document key for key and in key order. system_tools_defs must choose and order
 * the tools from a Bot's provider name and feature switches. tool_identity supplies the name used
 * to compare sets, and it must return web_search even for that tool's type-only definition. A
 * further test edits one returned definition and checks that the next call is unaffected.
 */
#include "tools/host_action_tool_defs.hpp"
#include "tools/system_tool_defs.hpp"
#include "unit/tools/golden.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ombrix {
namespace {

using test::canonical;

// One row of the golden table: the expected identity, a builder that is called again each time a
// fresh definition is needed, and the expected document text.
struct GoldenCase {
  const char* name;
  std::function<Json()> build;
  std::string expected;
};

// set_metadata and set_variable are one tool under two names.
std::string variables_tool(const std::string& name) {
  // Only the name differs between the two tools, so the document is spliced together from
  // raw-string pieces around it.
  return R"({
  "type": "function",
  "name": ")" + name + R"(",
  "description": "Set or update conversation variables/metadata as key/value pairs. Include a 'next_reply' string to say to the user after updating variables.",
  "parameters": {
    "type": "object",
    "properties": {
      "next_reply": {"type": "string", "description": "What the assistant should say next (no second LLM call)."},
      "checkpoint": {"type": "string", "description": "Optional checkpoint/state name for the conversation."}
    },
    "required": ["next_reply"],
    "additionalProperties": true
  },
  "strict": false
})";
}

// url and fields_required are required inside args, and only args is required at the top level.
// Headers, query and the response mapper each accept either a JSON object or a string through
// anyOf.
const char* const kHttpRequest = R"({
  "type": "function",
  "name": "http_request",
  "description": "Call an external HTTP API. Provide the URL/method/headers/body, and specify fields_required (or a response_mapper_json) to extract only the needed values. The tool returns extracted fields; raw responses are not returned unless you map them.",
  "parameters": {
    "type": "object",
    "properties": {
      "wait_reply": {"type": "string", "description": "Short filler message to say while the tool runs."},
      "args": {
        "type": "object",
        "description": "Arguments used to call the HTTP API (required).",
        "properties": {
          "url": {"type": "string", "description": "Full URL for the request (may include query params)."},
          "method": {"type": "string", "description": "HTTP method (GET/POST/PUT/PATCH/DELETE/HEAD/OPTIONS)."},
          "headers": {"anyOf": [{"type": "object"}, {"type": "string"}], "description": "Request headers as JSON or a JSON string."},
          "body": {
            "anyOf": [{"type": "object"}, {"type": "array", "items": {}}, {"type": "string"}, {"type": "number"}, {"type": "boolean"}],
            "description": "Request body as JSON or raw string."
          },
          "query": {"anyOf": [{"type": "object"}, {"type": "string"}], "description": "Optional query params as JSON or JSON string."},
          "fields_required": {
            "anyOf": [{"type": "string"}, {"type": "array", "items": {}}],
            "description": "List of response fields needed for the answer (comma or newline separated). Used to auto-build a response mapper if none is provided."
          },
          "why_api_was_called": {"type": "string", "description": "Short reason for this API call (user intent)."},
          "response_mapper_json": {
            "anyOf": [{"type": "object"}, {"type": "string"}],
            "description": "Optional response mapper (JSON) that maps output keys to templates like {{response.data.id}}. Overrides fields_required when provided."
          }
        },
        "required": ["url", "fields_required"],
        "additionalProperties": true
      }
    },
    "required": ["args"],
    "additionalProperties": true
  },
  "strict": false
})";

// Unlike http_request, both inputs sit at the top level with no args wrapper, and both are
// required.
const char* const kGiveCommand = R"({
  "type": "function",
  "name": "give_command_to_data_agent",
  "description": "Delegate a data/API task to the Isolated Workspace (Codex CLI) running in an isolated runtime for this conversation. Use this when you need to call external APIs or perform structured data extraction outside the main chat model.",
  "parameters": {
    "type": "object",
    "properties": {
      "what_to_do": {"type": "string", "description": "Clear instruction for the Isolated Workspace. Be specific about inputs/outputs."},
      "wait_reply": {"type": "string", "description": "Short filler message to say while the Isolated Workspace runs."}
    },
    "required": ["what_to_do", "wait_reply"],
    "additionalProperties": true
  },
  "strict": false
})";

// This document and the two host-side documents below have no additionalProperties key, so their
// builders must not emit one.
const char* const kSummarizeScreenshot = R"({
  "type": "function",
  "name": "summarize_screenshot",
  "description": "Summarize an image stored in the Isolated Workspace workspace (e.g., a captured screenshot).",
  "parameters": {
    "type": "object",
    "properties": {
      "path": {"type": "string", "description": "Relative path to the image file in the workspace (e.g. screenshots/screenshot-123.png)."},
      "prompt": {"type": "string", "description": "Optional prompt to guide the summary."}
    },
    "required": ["path"]
  },
  "strict": false
})";

// action is limited to the two enum values, and command and script are each described for one of
// them. Only action is required, and next_reply is described as meant to stay empty.
const char* const kRequestHostAction = R"({
  "type": "function",
  "name": "request_host_action",
  "description": "Use this when a task requires running local shell commands or AppleScript.",
  "parameters": {
    "type": "object",
    "properties": {
      "action": {"type": "string", "enum": ["run_shell", "run_applescript"], "description": "Type of host action."},
      "command": {"type": "string", "description": "Shell command to run (for run_shell)."},
      "script": {"type": "string", "description": "AppleScript to run (for run_applescript)."},
      "follow_up": {"type": "boolean", "description": "If true, force a follow-up assistant reply after the action runs."},
      "next_reply": {"type": "string", "description": "Keep this empty"}
    },
    "required": ["action"]
  },
  "strict": false
})";

// Only path is required; follow_up is optional.
const char* const kCaptureScreenshot = R"({
  "type": "function",
  "name": "capture_screenshot",
  "description": "Capture a screenshot on the host machine and save it to the Isolated Workspace workspace.",
  "parameters": {
    "type": "object",
    "properties": {
      "path": {"type": "string", "description": "Relative path (within workspace) to write the screenshot file."},
      "follow_up": {"type": "boolean", "description": "If true, force a follow-up assistant reply after the screenshot is ready."}
    },
    "required": ["path"]
  },
  "strict": false
})";

TEST(SystemToolDefs, EachDefinitionMatchesItsDocumentKeyForKey) {
  const GoldenCase cases[] = {
      {"set_metadata", set_metadata_tool_def, variables_tool("set_metadata")},
      {"set_variable", set_variable_tool_def, variables_tool("set_variable")},
      {"web_search", web_search_tool_def, R"({"type": "web_search"})"},
      {"http_request", http_request_tool_def, kHttpRequest},
      {"give_command_to_data_agent", give_command_to_data_agent_tool_def, kGiveCommand},
      {"summarize_screenshot", summarize_screenshot_tool_def, kSummarizeScreenshot},
      {"request_host_action", host_action_tool, kRequestHostAction},
      {"capture_screenshot", capture_screenshot_tool_def, kCaptureScreenshot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing compact dumps against canonical text checks key order along with the values.
    EXPECT_EQ(dump_json(c.build()), canonical(c.expected));
    // build is called again here, so the identity is read from a fresh definition rather than from
    // the one dumped above.
    EXPECT_EQ(tool_identity(c.build()), c.name);
  }
}

TEST(SystemToolDefs, EveryCallReturnsAFreshDefinition) {
  // Callers decorate what they get; that must never leak into the next turn.
  Json first = http_request_tool_def();
  // Both edits change only the caller's copy; the next call must still match the golden document
  // exactly.
  first["parameters"]["properties"].erase("args");
  first["name"] = "changed";
  EXPECT_EQ(dump_json(http_request_tool_def()), canonical(kHttpRequest));
}

// Sets the provider and the three switches the cases vary; every other Bot field keeps its
// default.
Bot bot_with(std::string provider, bool data_agent, bool host_actions, bool host_shell) {
  Bot bot;
  bot.llm_provider = std::move(provider);
  bot.enable_data_agent = data_agent;
  bot.enable_host_actions = host_actions;
  bot.enable_host_shell = host_shell;
  return bot;
}

// Reduces definitions to their identities, so membership and order compare as a single vector.
std::vector<std::string> identities(const std::vector<Json>& defs) {
  std::vector<std::string> names;
  for (const Json& def : defs) names.push_back(tool_identity(def));
  return names;
}

TEST(SystemToolDefs, ProviderAndSwitchesDecideTheSetAndItsOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* label;
    Bot bot;
    Names expected;
  };
  // Per the rows, web_search is left out only for the two non-default provider names tested here,
  // matched after trimming and lowering case, so "  LOCAL " counts. Any other name, including an
  // empty one, gets it. enable_data_agent adds the delegate tool plus summarize_screenshot.
  // enable_host_actions adds request_host_action, and capture_screenshot comes only when
  // enable_host_shell is also on; shell alone adds nothing. The position of each tool stays fixed
  // whichever switches are on.
  const Case cases[] = {
      {"openai, nothing on", bot_with("openai", false, false, false),
       Names{"set_metadata", "web_search", "http_request"}},
      {"openrouter", bot_with("openrouter", false, false, false), Names{"set_metadata", "http_request"}},
      {"local, padded and upper case", bot_with("  LOCAL ", false, false, false), Names{"set_metadata", "http_request"}},
      {"unknown provider counts as openai", bot_with("anthropic", false, false, false),
       Names{"set_metadata", "web_search", "http_request"}},
      {"empty provider counts as openai", bot_with("", false, false, false),
       Names{"set_metadata", "web_search", "http_request"}},
      {"data agent brings the screenshot summary", bot_with("local", true, false, false),
       Names{"set_metadata", "http_request", "give_command_to_data_agent", "summarize_screenshot"}},
      {"host actions without shell", bot_with("local", false, true, false),
       Names{"set_metadata", "http_request", "request_host_action"}},
      {"host shell alone adds nothing", bot_with("local", false, false, true), Names{"set_metadata", "http_request"}},
      {"host actions with shell", bot_with("local", false, true, true),
       Names{"set_metadata", "http_request", "request_host_action", "capture_screenshot"}},
      {"everything on", bot_with("openai", true, true, true),
       Names{"set_metadata", "web_search", "http_request", "give_command_to_data_agent", "summarize_screenshot",
             "request_host_action", "capture_screenshot"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The vector comparison makes the order of the tools part of the expectation, not only which
    // tools are present.
    EXPECT_EQ(identities(system_tools_defs(c.bot)), c.expected);
  }
}

}  // namespace
}  // namespace ombrix
