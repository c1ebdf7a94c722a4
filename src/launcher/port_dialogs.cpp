/*
 * Asks the launcher's two port questions by running osascript or zenity as child processes and
 * turning their exit code and printed text into a DialogAnswer. Each form tells three outcomes
 * apart. If the tool could not run, the answer is unavailable, so the chain may try another form.
 * If the user dismissed the dialog, the answer is exit. Otherwise a number comes back.
 * ask_startup_port and ask_port_in_use try the osascript form and then the zenity form, each
 * compiled in only on its own platform.
 */
#include "launcher/port_dialogs.hpp"

#include "common/process.hpp"
#include "common/text.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ombrix {

namespace {

// A dialog waits for a person, so the limit is generous; one left unanswered
// that long counts as cancelled.
constexpr auto kDialogTimeout = std::chrono::hours(1);
constexpr const char* kPortPrompt = "Enter a port (1024-65535):";

// Every dialog child gets the one-hour limit; the forms below look only at exec_failed, exit_code
// and the printed text.
ProcessResult run_dialog(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.timeout = kDialogTimeout;
  return run_process(argv, options);
}

// The trimmed output read as a whole integer (optional sign, decimal digits);
// 0 when it is anything else. Values too large for an int saturate, which
// keeps them out of the port range.
int parse_answer(const std::string& output) {
  const std::string text = utf8_trim(output);
  std::size_t i = 0;
  bool negative = false;
  // A lone sign such as "-" leaves i at the end of the text, so the next check returns 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Clamping at INT_MAX on each digit keeps value * 10 inside long long; "99999999999" yields
    // INT_MAX, which is far above 65535.
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  }
  // A typed "-5" comes back as -5 and is left to the caller's range checks.
  return static_cast<int>(negative ? -value : value);
}

// Puts a backslash before each double quote so the message can sit inside an AppleScript string
// literal.
std::string escape_double_quotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// The AppleScript prints only the typed text; the prompt holds no quotes and needs no escaping.
std::string osascript_prompt_script(int default_port) {
  return std::string("text returned of (display dialog \"") + kPortPrompt + "\" default answer \"" +
         std::to_string(default_port) + "\")";
}

// An empty DISPLAY or WAYLAND_DISPLAY counts the same as an unset one.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

bool zenity_usable() { return has_display() && find_program("zenity").has_value(); }

// Any non-zero exit, such as pressing Cancel, is exit; a typed 0 or text that is not a number also
// becomes exit through DialogAnswer::number.
DialogAnswer zenity_entry(int default_port) {
  const auto result = run_dialog({"zenity", "--entry", "--text", kPortPrompt, "--entry-text", std::to_string(default_port)});
  if (result.exec_failed) return DialogAnswer::unavailable();
  if (result.exit_code != 0) return DialogAnswer::exit();
  return DialogAnswer::number(parse_answer(result.out));
}

bool osascript_form_exists() {
#ifdef __APPLE__
  return find_program("osascript").has_value();
#else
  return false;
#endif
}

// On Linux the zenity form always counts as present; the zenity functions then check PATH and the
// display themselves and report unavailable.
bool zenity_form_exists() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

}  // namespace

std::string port_in_use_text(int port) {
  return "Port " + std::to_string(port) +
         " is already in use.\n\n"
         "Stop and reuse: stop the process on this port.\n"
         "Choose Port: pick a different port.\n"
         "Cancel: exit.";
}

// A cancelled display dialog makes osascript exit non-zero, which is read as exit.
DialogAnswer osascript_startup_port(int default_port) {
  const auto result = run_dialog({"osascript", "-e", osascript_prompt_script(default_port)});
  if (result.exec_failed) return DialogAnswer::unavailable();
  if (result.exit_code != 0) return DialogAnswer::exit();
  return DialogAnswer::number(parse_answer(result.out));
}

DialogAnswer osascript_port_in_use(int port) {
  const std::string script = "button returned of (display dialog \"" + escape_double_quotes(port_in_use_text(port)) +
                             "\" buttons {\"Cancel\",\"Choose Port\",\"Stop and reuse\"} default button \"Stop and reuse\")";
  const auto result = run_dialog({"osascript", "-e", script});
  if (result.exec_failed) return DialogAnswer::unavailable();
  const std::string button = utf8_trim(result.out);
  // Returning the busy port itself tells the caller to stop its listeners and reuse it; empty or
  // unknown output falls to exit below.
  if (button == "Stop and reuse") return DialogAnswer::number(port);
  // Choose Port opens the start-up prompt suggesting port + 1: with 8000 busy, 8001 is prefilled.
  if (button != "Choose Port") return DialogAnswer::exit();
  // A cancelled prompt prints nothing, which reads as 0: exit.
  const auto prompt = run_dialog({"osascript", "-e", osascript_prompt_script(port + 1)});
  if (prompt.exec_failed) return DialogAnswer::unavailable();
  return DialogAnswer::number(parse_answer(prompt.out));
}

DialogAnswer zenity_startup_port(int default_port) {
  if (!zenity_usable()) return DialogAnswer::unavailable();
  return zenity_entry(default_port);
}

DialogAnswer zenity_port_in_use(int port) {
  if (!zenity_usable()) return DialogAnswer::unavailable();
  const auto result = run_dialog(
      {"zenity", "--question", "--text", port_in_use_text(port), "--ok-label", "Stop and reuse", "--cancel-label", "Choose Port"});
  if (result.exec_failed) return DialogAnswer::unavailable();
  // Exit code 0 is the OK button, relabelled Stop and reuse; 1 is the cancel button, relabelled
  // Choose Port, which opens the entry suggesting port + 1; any other code is exit.
  if (result.exit_code == 0) return DialogAnswer::number(port);
  if (result.exit_code == 1) return zenity_entry(port + 1);
  return DialogAnswer::exit();
}

// No GUI toolkit is linked into the server, so the chains start at osascript.
DialogAnswer ask_startup_port(int default_port) {
  if (osascript_form_exists()) {
    const auto answer = osascript_startup_port(default_port);
    // Only an unavailable result falls through to zenity; an exit or a number is final.
    if (!answer.is_unavailable()) return answer;
  }
  if (zenity_form_exists()) return zenity_startup_port(default_port);
  // Outside macOS and Linux neither form exists, so the caller always sees unavailable.
  return DialogAnswer::unavailable();
}

DialogAnswer ask_port_in_use(int port) {
  if (osascript_form_exists()) {
    const auto answer = osascript_port_in_use(port);
    if (!answer.is_unavailable()) return answer;
  }
  if (zenity_form_exists()) return zenity_port_in_use(port);
  return DialogAnswer::unavailable();
}

}  // namespace ombrix
