// Start-up time of OmbrixServer (exec to the first answered `GET /`, median of
// several runs) and its resident memory once idle.
#include "support/http_client.hpp"
#include "support/server_process.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the VmRSS figure, which the kernel gives in KiB. std::stol skips the blanks after the
// label and stops at " kB". The result is -1 when no such line is read, for example when the file
// cannot be opened.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  using clock = std::chrono::steady_clock;
  constexpr int kRuns = 9;
  std::vector<double> ready_ms;
  long rss_kib = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = clock::now();
    ombrix::test::ServerProcess server;
    // Polls with no pause until the server answers 200. Connection errors while it is still
    // starting are swallowed, so the time runs from spawning the process to the first 200.
    while (true) {
      try {
        if (ombrix::test::http_request("GET", server.base_url() + "/").status == 200) break;
      } catch (const std::exception&) {
      }
    }
    ready_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    // Memory is sampled only on the last run, after a second of idleness.
    if (run == kRuns - 1) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      rss_kib = resident_kib(server.pid());
    }
    server.stop();
  }
  // After sorting, the median of 9 runs is at index 4, the minimum at the front and the maximum at
  // the back.
  std::sort(ready_ms.begin(), ready_ms.end());
  std::cout << "startup_ready_ms_median " << ready_ms[kRuns / 2] << " (min " << ready_ms.front() << ", max "
            << ready_ms.back() << ", target < 50)\n";
  // KiB divided by 1024 gives MiB, so a -1 from resident_kib prints as a small negative number.
  std::cout << "idle_rss_mib " << static_cast<double>(rss_kib) / 1024.0 << " (target < 25)\n";
  return 0;
}
