// Serves the fake provider's default replies until interrupted, for manual
// checks and benchmarks that need it as a separate process.
// Usage: fake_provider_main [port]   (0 or none: a free port)
#include "fakes/fake_provider.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start

  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  ombrix::fake::FakeProvider provider(port);
  std::printf("FAKE_PROVIDER_PORT=%d\n", provider.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  provider.stop();
  return 0;
}
