#pragma once
// State shared by every request and socket of one application: built once by
// create_app and never copied per request.
#include "common/json.hpp"
#include "config/settings.hpp"
#include "llm/openai_model_list.hpp"
#include "llm/pricing.hpp"
#include "local_runtime/local_runtime.hpp"
#include "store/engine.hpp"
#include "web/app/group_sockets.hpp"

#include <spdlog/logger.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ombrix::web {


struct AppState {
  Settings settings;
  std::unique_ptr<Engine> engine;
  std::shared_ptr<spdlog::logger> logger;
  std::string download_base_url;
  std::string basic_user;
  std::string basic_pass;
  bool basic_auth_enabled = false;
  Json ui_options;
  std::filesystem::path ui_dir;
  std::filesystem::path ui_index;
  std::filesystem::path static_dir;  // empty when there is no static resource directory
  std::vector<std::string> cors_origins;  // explicit list; empty means the local-development rule
  std::vector<std::string> allowed_hosts;  // extra Host names besides the loopback ones
  llm::OpenAIModelCache openai_models_cache;
  llm::OpenRouterModelCache openrouter_models_cache;
  LocalRuntime* local_runtime = &ombrix::local_runtime();  // a test may put another in its place
};

// What route groups and socket handlers work through.
class AppContext {
 public:
  explicit AppContext(std::unique_ptr<AppState> state) : state_(std::move(state)) {}

  AppState& state() { return *state_; }
  const Settings& settings() const { return state_->settings; }
  Engine& engine() { return *state_->engine; }
  spdlog::logger& logger() { return *state_->logger; }
  GroupSocketRegistry& group_sockets() { return group_sockets_; }
  LocalRuntime& local_runtime() { return *state_->local_runtime; }

  // Runs a task on the event loop; set once the server exists.
  void post_to_loop(std::function<void()> task) const;
  void set_loop_poster(std::function<void(std::function<void()>)> poster) { loop_poster_ = std::move(poster); }

 private:
  std::unique_ptr<AppState> state_;
  GroupSocketRegistry group_sockets_;
  std::function<void(std::function<void()>)> loop_poster_;
};

// The fixed option lists offered to the studio.
Json default_ui_options();

}  // namespace ombrix::web
