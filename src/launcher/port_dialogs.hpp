#pragma once
// The two questions the launcher may ask the user about ports, each asked
// through the first available dialog form: a linked GUI toolkit (none in this
// build), `osascript` on macOS, `zenity` on Linux with a display.
#include <string>

namespace ombrix {

// What a dialog form gave back.
struct DialogAnswer {
  enum class Kind { unavailable, exit, port };
  Kind kind = Kind::unavailable;
  int port = 0;  // meaningful for Kind::port only

  static DialogAnswer unavailable() { return {Kind::unavailable, 0}; }
  static DialogAnswer exit() { return {Kind::exit, 0}; }
  // A number typed or chosen by the user; 0 means "exit".
  static DialogAnswer number(int value) { return value == 0 ? exit() : DialogAnswer{Kind::port, value}; }

  bool is_unavailable() const { return kind == Kind::unavailable; }
  bool is_exit() const { return kind == Kind::exit; }
  bool operator==(const DialogAnswer&) const = default;
};

// Start-up question: which port to use, suggesting `default_port`.
DialogAnswer ask_startup_port(int default_port);
// Port-in-use question about a busy `port`: the port itself means "stop
// whoever holds it and reuse it", another number is a different port.
DialogAnswer ask_port_in_use(int port);

// The message of the port-in-use question in the osascript and zenity forms.
std::string port_in_use_text(int port);

// The individual forms, for the chain above and for tests. The osascript forms
// do not check the platform themselves; the chain only uses them on macOS.
DialogAnswer osascript_startup_port(int default_port);
DialogAnswer osascript_port_in_use(int port);
// Unavailable without zenity on PATH, without DISPLAY or WAYLAND_DISPLAY (a
// headless start must not read "no dialog" as "cancelled"), or when zenity
// cannot be started.
DialogAnswer zenity_startup_port(int default_port);
DialogAnswer zenity_port_in_use(int port);

}  // namespace ombrix
