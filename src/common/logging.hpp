#pragma once
// Named loggers (`corvanta.web`, `corvanta.db`, `corvanta.data_agent`, ...).
// Everything goes to standard error; information lines stay hidden unless
// CORVANTA_LOG_LEVEL asks for them (e.g. `info` or `debug`).
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace ombrix {

std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace ombrix
