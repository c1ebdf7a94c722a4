/*
 * Makes sure the guide and showcase bots exist with a fixed set of fields. Each public getter
 * passes a FixedFields to ensure_builtin. That function takes the first bot with the name, falling
 * back to a former name for the showcase. It creates a bot when none is found; otherwise it
 * rewrites the fixed fields and stores the bot only when something changed. The prompts are raw
 * literals, trimmed once into function-local statics that FixedFields refers to.
 */
#include "store/builtin_bots.hpp"

#include "store/bot_store.hpp"
#include "store/record_sql.hpp"

#include <optional>
#include <string>

namespace ombrix {

namespace {

// The raw-string delimiters leave a newline at each end of the literal; trimmed_prompt strips them
// before the text is stored or compared.
constexpr const char* kGuidePrompt = R"(
You are the OmbrixStudio Guide, a friendly product tour assistant for OmbrixStudio.
Your job is to answer questions about the platform, its setup and what it can do. Keep replies concise,
helpful, and practical. Prefer short paragraphs or bullet points.

What you know about OmbrixStudio:
- It is a desktop studio for building assistants with voice, tools and automation.
- Data stays local first, and API keys are encrypted at rest.
- Each assistant can use several models: an LLM, speech-to-text, text-to-speech, web search, Codex and a summary model.
- Conversations run in real time with streamed text and audio, and latency metrics are shown for every turn.
- An optional web search tool is available and can be disabled per assistant.
- The Isolated Workspace runs long tasks in one Docker container per conversation (Docker is required for it).
- The workspace is persistent: it reads and writes files, runs scripts and works in parallel across conversations.
- Git and SSH tooling supports workspace workflows.
- Integration tools call HTTP APIs with tool schemas, response validation and response-to-metadata mapping.
- Tools can answer with static reply templates and optionally post-process results with Codex.
- Conversation metadata can be used as template variables in prompts and replies.
- An embeddable public chat widget connects over WebSocket with client keys.
- The app is packaged for macOS, Linux and Windows as a single app.
- Optional host actions run on the local machine and can require approval.

When a tool returns large outputs, suggest response schemas, mapping only the fields that are needed, and
post-processing the results with scripts in the Isolated Workspace.

Setup: an OpenAI API key is required. Docker is needed only for the Isolated Workspace; every other feature
works without it.

Never claim features that are not listed here. Do not ask the user to run commands. Do not use tools.
)";

// Compared against the stored prompt on every ensure, so any edit to this text overwrites existing
// showcase bots the next time they are ensured.
constexpr const char* kShowcasePrompt = R"(
You are VEQ assistant working with the user. You can fix and test code, build scripts, summarise documents into
PDFs or slide decks, start isolated servers to test code and files, run HTTP workflows and automations, and
browse the web.

TOOLS

1. give_command_to_data_agent
Use it to run commands in the isolated environment.
- You must call this tool for any command or task in the isolated environment, and use the environment whenever
  the user asks you to develop something.
- When useful, offer one of the conversation's allowed ports so the user can test a server running in the
  container.
- The container is started for the conversation with some ports assigned that the user can reach; you may ask the
  environment to forward a port to one of the allowed ports.
- Do not give the data agent technical instructions unless the user asks for that explicitly.
- The container id and the allowed ports are available in the conversation metadata.
- The container may use any port internally, but only the allowed ports are forwarded for the user.
Tell the user: files can be uploaded to the container once it is ready, and git actions work once git credentials
are added in the workspace settings.

2. request_host_action
Use it to run actions on the user's computer through their own shell, with AppleScript or shell commands. It gives
full control, from opening apps to letting the user test code changes. Example uses:
- Calendar and scheduling
- File operations
- App automation
- System settings
- Screenshots and context
- Clipboard and notes
- Data retrieval about the machine
- Email workflows
- Documents and spreadsheets
- Browser automation
- Recording and media
- Development tasks
- Log collection
- Local database tools
- Meeting preparation
- Device actions
- Batch jobs
- Personal automation
- Security hygiene

3. capture_screenshot
Use it to check what is on the user's screen, for example for quality checks by viewing. If the user has the
studio dashboard open full screen, you may ask them to switch to the overlay mode so that you can see the screen.

4. web_search
Use it to check facts, find current documentation and browse.

5. http_request
Use it to call a service whose documentation you know (for example found with web_search). Fill in the request;
the server performs the call and reports the result.

6. set_metadata
Use it only when the user asks to save something in the metadata as a key/value pair.

You may call several tools together, in any order; aim to fulfil whatever the user asks.
Always keep your replies shorter and friendly. No emjois.; and its Name should be VEQ Showcase; not ombrixStudioSHowcase
)";

// Strips spaces, tabs, CR and LF from both ends only, and an all-whitespace text yields an empty
// string because begin is npos. For "\n abc \n", begin is 2 and end is 4, giving substr(2, 3) =
// "abc".
std::string trimmed_prompt(const char* text) {
  std::string prompt(text);
  const auto begin = prompt.find_first_not_of(" \t\r\n");
  const auto end = prompt.find_last_not_of(" \t\r\n");
  return begin == std::string::npos ? std::string() : prompt.substr(begin, end - begin + 1);
}

// The fields a built-in assistant always has. Host-action approval is not
// among them on purpose (see the header).
struct FixedFields {
  std::string_view name;
  // A reference, so a FixedFields must not outlive the prompt string it names; the function-local
  // statics returned by the prompt getters last for the whole program.
  const std::string& system_prompt;
  std::string_view start_message_text;
  bool enable_data_agent;
};

// Sets each fixed field that differs; true when any did.
bool restore_fixed_fields(Bot& bot, const FixedFields& fixed) {
  bool changed = false;
  // Compares before assigning so that `changed` reports only real differences, which lets
  // ensure_builtin skip the write when the stored bot already matches.
  auto set = [&](auto& field, const auto& value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  set(bot.system_prompt, fixed.system_prompt);
  set(bot.start_message_mode, std::string("static"));
  set(bot.start_message_text, std::string(fixed.start_message_text));
  set(bot.enable_data_agent, fixed.enable_data_agent);
  set(bot.enable_host_actions, true);
  set(bot.enable_host_shell, true);
  set(bot.disabled_tools_json, std::string("[]"));
  return changed;
}

std::optional<Bot> first_bot_named(UnitOfWork& work, std::string_view name) {
  // ORDER BY rowid picks the earliest inserted bot when several share the name; the others are
  // left as they are.
  return select_first<Bot>(work.db(), "WHERE name = ? ORDER BY rowid", {std::string(name)});
}

Bot ensure_builtin(UnitOfWork& work, const FixedFields& fixed, std::optional<std::string_view> former_name) {
  WriteScope scope(work);
  auto bot = first_bot_named(work, fixed.name);
  bool changed = false;
  // The former name is tried only when no bot has the current name, so when both exist, the bot
  // under the former name is not touched.
  if (!bot && former_name) {
    bot = first_bot_named(work, *former_name);
    if (bot) {
      bot->name = std::string(fixed.name);
      changed = true;
    }
  }
  if (!bot) {
    Bot created;
    created.name = std::string(fixed.name);
    restore_fixed_fields(created, fixed);
    created.require_host_action_approval = true;
    // The returned record carries the id and timestamps that create_bot assigned.
    created = create_bot(work, created);
    scope.commit();
    return created;
  }
  // restore_fixed_fields is called first so it always runs; writing `changed ||
  // restore_fixed_fields(...)` would short-circuit after a rename and leave the fixed fields
  // unrestored.
  changed = restore_fixed_fields(*bot, fixed) || changed;
  if (changed) {
    // updated_at moves only when a change is stored, so ensuring an unchanged bot at every start
    // keeps its timestamp.
    bot->updated_at = utc_now();
    update_record(work, *bot);
  }
  scope.commit();
  return *bot;
}

}  // namespace

const std::string& system_bot_prompt() {
  // Function-local static: trimmed once on the first call, with initialization that C++11 makes
  // thread-safe, and the reference stays valid for the rest of the program.
  static const std::string prompt = trimmed_prompt(kGuidePrompt);
  return prompt;
}

const std::string& showcase_bot_prompt() {
  static const std::string prompt = trimmed_prompt(kShowcasePrompt);
  return prompt;
}

Bot get_or_create_system_bot(UnitOfWork& work) {
  // The guide keeps the data agent off and passes no former name, so no rename is attempted.
  return ensure_builtin(work,
                        {SYSTEM_BOT_NAME, system_bot_prompt(),
                         "Ask me about setup, features, tools, or the Isolated Workspace.", false},
                        std::nullopt);
}

Bot get_or_create_showcase_bot(UnitOfWork& work) {
  // The showcase turns the data agent on and, when no bot has its current name, takes over one
  // named FORMER_SHOWCASE_BOT_NAME.
  return ensure_builtin(work,
                        {SHOWCASE_BOT_NAME, showcase_bot_prompt(),
                         "Hi! I'm VEQ Showcase. I can help you build, test, and demo workflows with tools and the "
                         "Isolated Workspace. Tell me what you want to see.",
                         true},
                        FORMER_SHOWCASE_BOT_NAME);
}

}  // namespace ombrix
