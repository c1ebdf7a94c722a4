#pragma once
// Fixtures for the launcher tests: ports held busy by real listening sockets,
// scripted fake programs that log their arguments, and capturing standard
// output.
#include "launcher/port_dialogs.hpp"
#include "support/scoped_state.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace ombrix {
inline void PrintTo(const DialogAnswer& a, std::ostream* os) {
  const char* kinds[] = {"unavailable", "exit", "port"};
  *os << kinds[static_cast<int>(a.kind)];
  if (a.kind == DialogAnswer::Kind::port) *os << " " << a.port;
}
}  // namespace ombrix

namespace ombrix::test {

// A socket listening on 127.0.0.1:port, which makes the port busy.
class BusyPort {
 public:
  explicit BusyPort(int port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~BusyPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  BusyPort(BusyPort&& other) noexcept : port_(other.port_), fd_(other.fd_) { other.fd_ = -1; }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool held() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  int port_;
  int fd_ = -1;
};

// `count` consecutive busy ports starting at a random base between 20000 and
// 60000; empty if no such run could be taken.
inline std::vector<BusyPort> busy_run(int count) {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> base_of(20000, 60000);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int base = base_of(rng);
    std::vector<BusyPort> run;
    for (int p = base; p < base + count; ++p) {
      run.emplace_back(p);
      if (!run.back().held()) break;
    }
    if (static_cast<int>(run.size()) == count && run.back().held()) return run;
  }
  return {};
}

// A fake program written as a shell script. Call n (from 1) prints
// replies[n-1].out and exits with replies[n-1].code; calls beyond the list exit
// with 99. Each call's arguments are logged for calls().
class FakeProgram {
 public:
  struct Reply {
    int code = 0;
    std::string out;
  };

  FakeProgram(const std::filesystem::path& dir, const std::string& name, const std::vector<Reply>& replies)
      : dir_(dir), name_(name) {
    const std::string base = quote((dir / name).string());
    std::string body = "n=0\n[ -f " + base + ".count ] && read n < " + base + ".count\n";
    body += "n=$((n+1))\necho \"$n\" > " + base + ".count\n";
    body += "printf '%s\\0' \"$@\" > " + base + ".call.$n\n";
    body += "case \"$n\" in\n";
    for (std::size_t i = 0; i < replies.size(); ++i) {
      body += std::to_string(i + 1) + ") printf '%s' " + quote(replies[i].out) + "; exit " +
              std::to_string(replies[i].code) + ";;\n";
    }
    body += "esac\nexit 99";
    write_script(dir, name, body);
  }

  // The arguments (without the program name) of every call so far.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    for (int n = 1;; ++n) {
      const auto path = dir_ / (name_ + ".call." + std::to_string(n));
      if (!std::filesystem::exists(path)) break;
      const std::string raw = read_file(path);
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
        args.push_back(raw.substr(start, end - start));
      }
      out.push_back(args);
    }
    return out;
  }

 private:
  static std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::filesystem::path dir_;
  std::string name_;
};

// Sends file descriptor 1 to a file until finish(), which returns what was written.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::filesystem::path& file) : file_(file) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() { finish(); }
  std::string finish() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return read_file(file_);
  }
  std::string so_far() const { return read_file(file_); }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace ombrix::test
