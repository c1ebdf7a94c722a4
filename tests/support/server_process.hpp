#pragma once
// Starts the real OmbrixServer for end-to-end tests: a temporary data
// directory, no port dialog, no browser, a free preferred port; reads the two
// address lines and waits until the port answers.
#include "support/temp_dir.hpp"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace ombrix::test {

class ServerProcess {
 public:
  // `env` entries are added to (or override) the defaults; an empty value unsets.
  explicit ServerProcess(std::map<std::string, std::string> env = {}, bool wait_until_ready = true);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }
  const std::vector<std::string>& stdout_lines() const { return stdout_lines_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& work_dir() const { return temp_.path(); }
  std::string stderr_text() const;

  // SIGTERM and wait; the exit status (negative signal number if killed).
  int stop();
  // Waits for the process to end by itself; the exit status.
  int wait_exit(int timeout_ms = 10000);

 private:
  TempDir temp_;
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string host_;
  int port_ = 0;
  std::vector<std::string> stdout_lines_;
  bool exited_ = false;
  int exit_status_ = 0;
};

// A TCP port that was free a moment ago.
int free_port();

}  // namespace ombrix::test
