/*
 * Hands tasks to the event loop through the shared context, and holds the fixed option lists
 * offered in the studio.
 */
#include "web/app/app_state.hpp"

namespace ombrix::web {

void AppContext::post_to_loop(std::function<void()> task) const {
  // Until a poster is installed, the task runs at once on the calling thread, so code that posts
  // before any server exists still gets its work done.
  if (loop_poster_) loop_poster_(std::move(task));
  else task();
}

Json default_ui_options() {
  return Json{
      {"openai_models",
       {"gpt-4o", "gpt-4o-mini", "gpt-4.1", "gpt-4.1-mini", "gpt-4.1-nano", "gpt-5.2", "gpt-5.2-chat-latest",
        "gpt-5.2-pro", "gpt-5.1", "gpt-5.1-chat-latest", "gpt-5.1-mini", "gpt-5.1-nano", "gpt-5.1-codex-max",
        "gpt-5.1-codex-mini", "gpt-5.1-codex", "gpt-5-codex", "o4-mini", "gpt-5", "gpt-5-chat-latest", "gpt-5-mini",
        "gpt-5-nano"}},
      {"openai_asr_models", {"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"}},
      {"openai_tts_models", {"gpt-4o-mini-tts", "gpt-4o-realtime-preview-tts"}},
      {"openai_tts_voices", {"alloy", "ash", "ballad", "coral", "echo", "fable", "nova", "onyx", "sage", "shimmer"}},
      {"languages", {"auto", "ar", "bg", "ca", "cs", "da", "de", "el", "en", "es", "et", "fa", "fi",
                     "fr", "he", "hi", "hr", "hu", "id", "it", "ja", "ko", "lt", "lv", "nb", "nl",
                     "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "th", "tr", "uk", "vi", "zh"}},
  };
}

}  // namespace ombrix::web
