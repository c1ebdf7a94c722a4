// The docker command runner against a fake `docker` put first on PATH.
#include "workspace/docker_runner.hpp"

#include "common/logging.hpp"
#include "support/scoped_state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace ombrix;
using namespace ombrix::test;
using namespace ombrix::workspace;

namespace {

// A `docker` that records its arguments (NUL-separated) and then runs `body`.
class FakeDocker {
 public:
  explicit FakeDocker(const std::string& body) {
    const std::string args_file = (dir_.path() / "args").string();
    write_script(dir_.path(), "docker", "printf '%s\\0' \"$@\" > '" + args_file + "'\n" + body);
    env_.set("PATH", path_with(dir_.path()));
  }

  std::vector<std::string> received_arguments() const {
    const std::string raw = read_file(dir_.path() / "args");
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(raw.substr(start, end - start));
    }
    return args;
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Collects what the workspace logger writes, at debug level, while alive.
class CapturedDataAgentLog {
 public:
  CapturedDataAgentLog()
      : logger_(get_logger("corvanta.data_agent")),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        old_level_(logger_->level()) {
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
  }
  ~CapturedDataAgentLog() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
  }
  std::string text() {
    logger_->flush();
    return stream_.str();
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(DockerRunner, MissingDockerIsExitCode127AndNotAvailable) {
  TempDir empty;
  ScopedEnv env;
  env.set("PATH", empty.str());

  const CommandResult result = run_command({"docker", "ps"});
  EXPECT_EQ(result.exit_code, 127);
  EXPECT_EQ(result.stdout, "");
  EXPECT_TRUE(contains(result.stderr, "docker")) << result.stderr;
  EXPECT_FALSE(docker_available());

  const ContainerCommandResult in_container = run_container_command("abc", "true");
  EXPECT_FALSE(in_container.ok);
  EXPECT_EQ(in_container.exit_code, 127);
}

TEST(DockerRunner, AvailabilityFollowsDockerVersionExitCode) {
  {
    FakeDocker docker("exit 0");
    EXPECT_TRUE(docker_available());
    EXPECT_EQ(docker.received_arguments(), (std::vector<std::string>{"version"}));
  }
  {
    FakeDocker docker("echo 'Cannot connect to the Docker daemon' >&2; exit 1");
    CapturedDataAgentLog log;
    EXPECT_FALSE(docker_available());
    const std::string logged = log.text();
    EXPECT_TRUE(contains(logged, "Docker not available: docker version rc=1 stderr=Cannot connect to the Docker daemon"))
        << logged;
  }
}

TEST(DockerRunner, ContainerCommandPassesExitCodeAndTrimmedOutputs) {
  struct Case {
    std::string body;
    bool ok;
    int exit_code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"printf '  result line\\n\\n'; printf ' warn \\n' >&2; exit 3", false, 3, "result line", "warn"},
      {"printf 'done\\n'; exit 0", true, 0, "done", ""},
      {"kill -TERM $$", false, -15, "", ""},
  };
  for (const auto& c : cases) {
    FakeDocker docker(c.body);
    const std::string command = "cd /work && echo \"it's here\" | wc -c";
    const ContainerCommandResult result = run_container_command("container-1", command);
    EXPECT_EQ(result.ok, c.ok) << c.body;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.body;
    EXPECT_EQ(result.stdout, c.out) << c.body;
    EXPECT_EQ(result.stderr, c.err) << c.body;
    EXPECT_EQ(docker.received_arguments(),
              (std::vector<std::string>{"exec", "-i", "container-1", "sh", "-lc", command}));
  }
}

TEST(DockerRunner, LoggedAndEchoedCommandLinesMaskSecretAssignments) {
  FakeDocker docker("exit 0");
  CapturedDataAgentLog log;
  const std::vector<std::string> run = {
      "docker", "run", "-d", "-e", "CODEX_API_KEY=sk-live-secret-1", "-e", "GITHUB_TOKEN=gh token with blanks",
      "image:latest", "sh", "-lc", "export GIT_TOKEN='tok secret'; git fetch"};
  EXPECT_EQ(run_command(run).exit_code, 0);
  EXPECT_EQ(docker.received_arguments(), std::vector<std::string>(run.begin() + 1, run.end()));  // passed unmasked

  const std::string logged = log.text();
  EXPECT_TRUE(contains(logged, "Running command: docker run -d -e 'CODEX_API_KEY=***' -e 'GITHUB_TOKEN=***'"))
      << logged;
  EXPECT_TRUE(contains(logged, "export GIT_TOKEN=***; git fetch")) << logged;
  for (const char* secret : {"sk-live-secret-1", "blanks", "tok secret"}) {
    EXPECT_FALSE(contains(logged, secret)) << secret << " in " << logged;
  }
}

TEST(DockerRunner, TimeOutIsExitCode1WithMaskedCommandInErrorText) {
  FakeDocker docker("sleep 5");
  CapturedDataAgentLog log;
  const CommandResult result = run_command({"docker", "exec", "-e", "GIT_TOKEN=very-secret", "c1", "true"}, 0.2);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.stdout, "");
  EXPECT_TRUE(contains(result.stderr, "timed out")) << result.stderr;
  EXPECT_TRUE(contains(result.stderr, "GIT_TOKEN=***")) << result.stderr;
  EXPECT_FALSE(contains(result.stderr, "very-secret")) << result.stderr;
  EXPECT_TRUE(contains(log.text(), "Failed to execute command: docker exec -e 'GIT_TOKEN=***' c1 true")) << log.text();
  EXPECT_FALSE(contains(log.text(), "very-secret")) << log.text();
}
