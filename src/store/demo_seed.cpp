/*
 * Seeds a demo group of three assistants into the store and keeps their prompts current.
 * seed_demo_data works inside one BEGIN IMMEDIATE transaction. When a group conversation titled
 * DEMO_GROUP_TITLE already exists, it only refreshes outdated prompts of bots with the demo names.
 * Otherwise it reuses or creates the three bots, then inserts the group, one mirror conversation
 * per member and the scripted timeline. demo_bots is the shared table whose order links names,
 * slugs and prompts to the members vector by index.
 */
#include "store/demo_seed.hpp"

#include "common/json.hpp"
#include "common/logging.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/bot_store.hpp"
#include "store/record_sql.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace ombrix {

namespace {

// enable_data_agent is applied only to newly created bots, while slug goes into the group's member
// list whether the bot is new or reused.
struct DemoBot {
  const char* name;
  const char* slug;
  bool enable_data_agent;
  std::string prompt;
};

// A function-local static, so demo_bot_prompt can hand out references into it that stay valid for
// the rest of the program.
const std::vector<DemoBot>& demo_bots() {
  static const std::vector<DemoBot> bots = {
      {"PM", "pm", false,
       "You are the PM in a multi-assistant group chat. Clarify goals, define success criteria, and break work "
       "into actionable steps. To ask another assistant for work, mention them with @slug in your message "
       "(example: @sde1 please gather sources). If you have nothing to add, respond with <no_reply>."},
      {"SDE1", "sde1", true,
       "You are SDE1. Implement tasks using the Isolated Workspace and available tools. State your plan, execute, "
       "and report results clearly. If requirements are unclear, ask the user or another assistant using @slug. "
       "If you have nothing to add, respond with <no_reply>."},
      {"SDE2", "sde2", false,
       "You are SDE2. Review other assistant output against requirements. Identify gaps or confirm completion. "
       "Ask questions using @slug when needed. If you have nothing to add, respond with <no_reply>."},
  };
  return bots;
}

struct TimelineEntry {
  const char* role;
  const char* sender;  // demo bot name, or nullptr for the user
  const char* sender_name;
  std::string content;
};

// Each entry becomes one group message. The two tool entries are stored as JSON text so that
// copied_to_mirror can tell the call from the result.
std::vector<TimelineEntry> demo_timeline() {
  const Json tool_call = {
      {"tool", "give_command_to_data_agent"},
      {"arguments",
       {{"cmd", "python3 -c \"print('Created digest.py and a report.md template in the workspace')\""}}}};
  const Json tool_result = {
      {"tool", "give_command_to_data_agent"},
      {"result",
       {{"ok", true},
        {"result_text", "Wrote digest.py (pulls 5 sources and summarizes them) and report.md in the workspace."}}}};
  return {
      {"user", nullptr, "User",
       "I want a weekly competitor digest for AI voice bots. Pull updates from 5 sources, summarize, and save a "
       "markdown report."},
      {"assistant", "PM", "PM",
       "Got it. Use case: weekly competitor digest. Success: a markdown report saved locally with links + "
       "summaries.\n@sde1: implement a workflow that pulls 5 sources, summarizes them, and writes report.md. Ask "
       "me if you need a source list."},
      {"assistant", "SDE1", "SDE1",
       "On it. I\u2019ll use the Isolated Workspace to generate a script and a report template, then share results "
       "for review."},
      {"tool", "SDE1", "SDE1", dump_json_spaced(tool_call)},
      {"tool", "SDE1", "SDE1", dump_json_spaced(tool_result)},
      {"assistant", "SDE1", "SDE1",
       "Done: digest.py and a report.md template with placeholders for 5 sources are saved to the workspace.\n"
       "@sde2: review against the PM\u2019s requirements."},
      {"assistant", "SDE2", "SDE2",
       "Reviewed: matches requirements (5 sources, summaries, markdown report). No changes needed. @pm good to "
       "ship."},
      {"assistant", "PM", "PM",
       "Great work. Running digest.py once a week produces report.md with links and summaries. Let me know if you "
       "want a cron schedule."},
  };
}

// Assistant messages always reach the speaker's own mirror; tool messages only
// when they are calls (they carry arguments), never results.
bool copied_to_mirror(const TimelineEntry& entry) {
  if (std::string_view(entry.role) == "assistant") return true;
  if (std::string_view(entry.role) != "tool") return false;
  // Tool content is parsed back from the JSON the timeline wrote: the call has an arguments key,
  // the result only tool and result. So only the first of the two tool entries reaches SDE1's
  // mirror.
  const auto parsed = parse_json(entry.content);
  return parsed && parsed->is_object() && parsed->contains("arguments");
}

// The lowest rowid wins when several bots share a demo name, so repeated runs pick the same bot.
std::optional<Bot> first_bot_named(UnitOfWork& work, std::string_view name) {
  return select_first<Bot>(work.db(), "WHERE name = ? ORDER BY rowid", {std::string(name)});
}

void refresh_prompt(UnitOfWork& work, Bot& bot, const std::string& prompt) {
  // Prompts that pass demo_prompt_outdated are left alone, so an edited prompt survives only while
  // it still contains <no_reply> and none of the older markers.
  if (!demo_prompt_outdated(bot.system_prompt)) return;
  bot.system_prompt = prompt;
  bot.updated_at = utc_now();
  update_record(work, bot);
}

bool demo_group_exists(UnitOfWork& work) {
  // The group title on an is_group row is the only marker of an earlier seed; a renamed group
  // makes the next run seed again, reusing the bots by name.
  SQLite::Statement query(work.db(), "SELECT 1 FROM conversation WHERE is_group = 1 AND group_title = ? LIMIT 1");
  query.bind(1, std::string(DEMO_GROUP_TITLE));
  return query.executeStep();
}

// test_flag is set on every seeded conversation and updated_at starts equal to created_at; callers
// fill the group or mirror fields afterwards.
Conversation new_conversation(std::string_view bot_id, Json metadata) {
  Conversation conversation;
  conversation.id = new_uuid_hex();
  conversation.bot_id = std::string(bot_id);
  conversation.test_flag = true;
  conversation.metadata_json = dump_json(metadata);
  conversation.created_at = utc_now();
  conversation.updated_at = conversation.created_at;
  return conversation;
}

}  // namespace

const std::string& demo_bot_prompt(std::string_view name) {
  // A static empty string, so the returned reference stays valid for unknown names too.
  static const std::string none;
  for (const auto& bot : demo_bots()) {
    if (name == bot.name) return bot.prompt;
  }
  return none;
}

// A prompt is outdated when it lacks <no_reply> or carries an older marker. dispatch_assistants
// and <no_reply> are matched in their own case, the rest in lower case. The current demo prompts
// pass every test, so a refreshed prompt is never refreshed again.
bool demo_prompt_outdated(std::string_view prompt) {
  const std::string lower = ascii_lower(prompt);
  return prompt.find("dispatch_assistants") != std::string_view::npos ||
         lower.find("facilitator") != std::string::npos || lower.find("mention @sde2") != std::string::npos ||
         lower.find("mention @pm") != std::string::npos || prompt.find("<no_reply>") == std::string_view::npos;
}

void seed_demo_data(Engine& engine) {
  const auto log = get_logger("corvanta.db");
  UnitOfWork work = engine.open();
  // The existence check runs under the write lock, so a second process starting at the same time
  // waits and then finds the group instead of seeding twice.
  auto transaction = work.begin_immediate();

  if (demo_group_exists(work)) {
    log->info("init_db: demo seed exists; checking prompts");
    for (const auto& spec : demo_bots()) {
      if (auto bot = first_bot_named(work, spec.name)) refresh_prompt(work, *bot, spec.prompt);
    }
    transaction.commit();
    return;
  }

  std::vector<Bot> members;
  for (const auto& spec : demo_bots()) {
    // An existing bot with the demo name joins as a member and keeps all its settings apart from
    // an outdated prompt.
    if (auto bot = first_bot_named(work, spec.name)) {
      refresh_prompt(work, *bot, spec.prompt);
      members.push_back(*bot);
      continue;
    }
    Bot bot;
    bot.name = spec.name;
    bot.system_prompt = spec.prompt;
    bot.enable_data_agent = spec.enable_data_agent;
    bot.start_message_mode = "static";
    bot.start_message_text = "Hi! I'm " + std::string(spec.name) + ".";
    members.push_back(create_bot(work, bot));  // joins this transaction
  }

  Json member_list = Json::array();
  // members was filled in demo_bots order, so index i pairs each member with its slug; the first
  // member (PM) then owns the group.
  for (std::size_t i = 0; i < members.size(); ++i) {
    member_list.push_back(
        {{"id", uuid_hyphenated(members[i].id)}, {"name", members[i].name}, {"slug", demo_bots()[i].slug}});
  }
  Conversation group = new_conversation(members[0].id, Json{{"demo_seed", "pm_sde"}});
  group.is_group = true;
  group.group_title = std::string(DEMO_GROUP_TITLE);
  group.group_bots_json = dump_json(member_list);
  insert_record(work, group);

  std::map<std::string, std::string> mirror_of;  // demo bot name → mirror conversation id
  Json individual = Json::object();
  UtcTime last_mirror_created{};
  // Each member gets a mirror conversation pointing back at the group. mirror_of maps bot name to
  // mirror id for the timeline loop, and individual maps hyphenated bot id to mirror id for the
  // group metadata.
  for (const auto& member : members) {
    const Conversation mirror =
        new_conversation(member.id, Json{{"group_parent_id", uuid_hyphenated(group.id)},
                                         {"group_bot_id", uuid_hyphenated(member.id)},
                                         {"group_bot_name", member.name}});
    insert_record(work, mirror);
    mirror_of[member.name] = mirror.id;
    individual[uuid_hyphenated(member.id)] = uuid_hyphenated(mirror.id);
    last_mirror_created = mirror.created_at;
  }

  // The timeline bypasses the store on purpose: the seeded conversations keep
  // no last-message summary.
  using std::chrono::seconds;
  // Messages start 2 seconds after the last mirror was created and are 2 seconds apart, so with
  // eight entries the last one lands at start + 14 s.
  const UtcTime start = last_mirror_created + seconds(2);
  const auto timeline = demo_timeline();
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const auto& entry = timeline[i];
    ConversationMessage message;
    message.conversation_id = group.id;
    message.role = entry.role;
    message.content = entry.content;
    message.sender_name = std::string(entry.sender_name);
    message.created_at = start + seconds(2 * static_cast<int>(i));
    const Bot* sender = nullptr;
    // The user entry has a null sender, which stops this loop at once and leaves sender_bot_id
    // unset.
    for (std::size_t m = 0; entry.sender && m < members.size(); ++m) {
      if (demo_bots()[m].name == std::string_view(entry.sender)) sender = &members[m];
    }
    if (sender) message.sender_bot_id = sender->id;
    message.id = new_uuid_hex();
    insert_record(work, message);
    // The mirror copy keeps created_at and every other field; only the id and the conversation
    // change.
    if (sender && copied_to_mirror(entry)) {
      message.id = new_uuid_hex();
      message.conversation_id = mirror_of.at(sender->name);
      insert_record(work, message);
    }
  }

  // start + 16 s is 2 seconds after the last timeline message at start + 14 s.
  group.updated_at = start + seconds(16);
  // The metadata is written only now because the mirror ids did not exist when the group was
  // inserted.
  group.metadata_json = dump_json(Json{{"demo_seed", "pm_sde"}, {"group_individual_conversations", individual}});
  update_record(work, group);
  transaction.commit();
  log->info("init_db: demo seed created (PM/SDE1/SDE2 group)");
}

}  // namespace ombrix
