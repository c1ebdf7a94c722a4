/*
 * Creates loggers on demand that write to standard error at a level read from CORVANTA_LOG_LEVEL
 * when each logger is first made, and registers them with spdlog so later calls for the same name
 * return that instance.
 */
#include "common/logging.hpp"

#include "common/text.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <mutex>

namespace ombrix {

namespace {

spdlog::level::level_enum configured_level() {
  const char* raw = std::getenv("CORVANTA_LOG_LEVEL");
  if (!raw || !*raw) return spdlog::level::warn;
  const auto level = spdlog::level::from_str(ascii_lower(trim_ascii(raw)));
  // spdlog's from_str yields off for names it does not know, so only a literal "off" silences
  // logging; "verbose" falls back to warn.
  return level == spdlog::level::off && ascii_lower(trim_ascii(raw)) != "off" ? spdlog::level::warn : level;
}

}  // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(configured_level());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %n: %v");
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace ombrix
