// Drives the real OmbrixServer binary over loopback HTTP and WebSocket.
#include "common/base64.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Joins user and password with a single ':' and base64-encodes the result, so a password that
// contains colons passes through unchanged; the result serves as the Basic credential and as the
// ?auth= query value.
std::string basic(const std::string& user, const std::string& pass) { return base64_encode(user + ":" + pass); }

// Keeps only the permission bits, so a regular file reported as 0100600 compares equal to 0600; if
// stat fails, st stays zero-initialised and the result is 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

using Env = std::map<std::string, std::string>;
// A fixed group socket path shared by every socket case below.
const std::string kConversation = "/ws/groups/0b8f7c2e-5f43-4a4e-9d0c-3a1f2b4c5d6e";

}  // namespace

// The default constructor waits until the server is ready, so both announcement lines and the data
// directory already exist; the key file must hold exactly 44 bytes and be readable only by its
// owner, inside a directory that only its owner can enter.
TEST(ServerStart, AnnouncesAddressAndCreatesDataDirectory) {
  ServerProcess server;
  ASSERT_EQ(server.stdout_lines().size(), 2u);
  EXPECT_EQ(server.stdout_lines()[0], "OMBRIX_HOST=127.0.0.1");
  EXPECT_EQ(server.stdout_lines()[1], "OMBRIX_PORT=" + std::to_string(server.port()));
  EXPECT_TRUE(std::filesystem::exists(server.data_dir() / "corvanta.db"));
  ASSERT_TRUE(std::filesystem::exists(server.data_dir() / "secret.key"));
  EXPECT_EQ(read_file(server.data_dir() / "secret.key").size(), 44u);
  EXPECT_EQ(mode_of(server.data_dir() / "secret.key"), 0600u);
  EXPECT_EQ(mode_of(server.data_dir()), 0700u);
}

// The GET proves the server is serving before it is stopped; an exit status of 0 from stop() is
// what counts as a graceful shutdown.
TEST(ServerStart, StopsGracefullyOnSigterm) {
  ServerProcess server;
  EXPECT_EQ(http_request("GET", server.base_url() + "/").status, 200);
  EXPECT_EQ(server.stop(), 0);
}

// A PostgreSQL DB_URL makes building the application fail, so readiness is not awaited; the
// process is expected to exit with a nonzero status and to explain why on stderr.
TEST(ServerStart, ReportsAnApplicationThatCannotBeBuilt) {
  ServerProcess server(Env{{"DB_URL", "postgresql://localhost/corvanta"}}, /*wait_until_ready=*/false);
  EXPECT_NE(server.wait_exit(), 0);
  ASSERT_EQ(server.stdout_lines().size(), 2u);  // announced before the application is built
  EXPECT_NE(server.stderr_text().find("cannot initialise the application"), std::string::npos) << server.stderr_text();
}

// With a front-end directory, the Accept header picks the JSON description or index.html for "/";
// unknown HTML paths fall back to index.html, unknown /api and /ws paths stay 404, and real files
// are served as they are.
TEST(Root, ServiceDescriptionOrStudioPageByAccept) {
  TempDir ui;
  write_file(ui.path() / "index.html", "<html>studio</html>");
  write_file(ui.path() / "assets" / "app.js", "console.log(1)");
  ServerProcess server(Env{{"CORVANTA_UI_DIR", ui.str()}});
  struct Case { std::string path, accept; long status; std::string body_part; };
  const std::vector<Case> cases = {
      {"/", "application/json", 200, "\"api_base\":\"/api\""},
      {"/", "text/html,application/xhtml+xml", 200, "studio"},
      {"/dashboard", "text/html", 200, "studio"},           // client-side route of the studio
      {"/dashboard", "application/json", 404, "Not Found"},
      {"/api/unknown", "text/html", 404, "{\"detail\":\"Not Found\"}"},
      {"/ws/unknown", "text/html", 404, "Not Found"},
      {"/assets/app.js", "*/*", 200, "console.log(1)"},
  };
  for (const auto& c : cases) {
    const auto r = http_request("GET", server.base_url() + c.path, {"Accept: " + c.accept});
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.accept;
    EXPECT_NE(r.body.find(c.body_part), std::string::npos) << c.path << " " << c.accept << ": " << r.body;
  }
  // dump() compares the exact key order and compact formatting, so adding or reordering fields in
  // the description fails this test.
  const auto description = http_request("GET", server.base_url() + "/", {"Accept: application/json"}).json();
  EXPECT_EQ(description.dump(),
            R"({"ok":true,"api_base":"/api","public_widget_js":"/public/widget.js","docs":"/docs"})");
}

// With no front end configured, an HTML request for an unknown page gets the JSON 404, and "/"
// still answers with JSON.
TEST(Root, WithoutFrontEndUnknownPagesAreJson404) {
  ServerProcess server;
  const auto page = http_request("GET", server.base_url() + "/dashboard", {"Accept: text/html"});
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.json(), Json({{"detail", "Not Found"}}));
  const auto root = http_request("GET", server.base_url() + "/", {"Accept: text/html"});
  EXPECT_EQ(root.json()["api_base"], "/api");
  EXPECT_FALSE(root.has_header("Server"));
  EXPECT_FALSE(root.has_header("Date"));
  // HEAD must report the same Content-Length as the GET body while sending no body.
  const auto head = http_request("HEAD", server.base_url() + "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(root.body.size()));
  EXPECT_EQ(head.body, "");
}

// Three escape routes must all give 404 without leaking the file: a literal "../", percent-encoded
// slashes, and a symlink inside the front end that points outside it.
TEST(Root, FilesNeverResolveOutsideTheFrontEnd) {
  TempDir outside;
  write_file(outside.path() / "secret.txt", "top secret");
  TempDir ui;
  write_file(ui.path() / "index.html", "<html>studio</html>");
  std::filesystem::create_symlink(outside.path() / "secret.txt", ui.path() / "link.txt");
  ServerProcess server(Env{{"CORVANTA_UI_DIR", ui.str()}});
  // Both temp dirs share one parent, so this path leaves the front-end root and lands on the
  // sibling's secret.txt.
  const std::string relative = "../" + outside.path().filename().string() + "/secret.txt";
  for (const std::string& path : {"/" + relative, "/..%2f" + outside.path().filename().string() + "%2fsecret.txt",
                                 std::string("/link.txt")}) {
    // Accept is JSON so that a refused path yields 404 rather than the index.html fallback that
    // HTML requests get.
    const auto r = http_request("GET", server.base_url() + path, {"Accept: application/json"});
    EXPECT_EQ(r.body.find("top secret"), std::string::npos) << path;
    EXPECT_EQ(r.status, 404) << path;
  }
}

// A refusal carries "WWW-Authenticate: Basic" and an empty body; the cases show that the scheme
// name is case-insensitive and that a wrong password, wrong user, missing colon, invalid base64 or
// another scheme all get 401.
TEST(BasicAuth, GuardsEveryRouteButPreflight) {
  ServerProcess server(Env{{"CORVANTA_BASIC_AUTH_USER", "ann"}, {"CORVANTA_BASIC_AUTH_PASS", "p:ss:word"}});
  const auto url = server.base_url() + "/";
  const auto refused = http_request("GET", url);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("WWW-Authenticate"), "Basic");
  EXPECT_EQ(refused.body, "");
  struct Case { std::string authorization; long status; };
  const std::vector<Case> cases = {
      {"Basic " + basic("ann", "p:ss:word"), 200},  // only the first ':' separates user and password
      {"basic " + basic("ann", "p:ss:word"), 200},
      {"Basic " + basic("ann", "p"), 401},
      {"Basic " + basic("bob", "p:ss:word"), 401},
      {"Basic " + base64_encode("annp:ss:word"), 401},
      {"Basic !!!notbase64", 401},
      {"Bearer " + basic("ann", "p:ss:word"), 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_request("GET", url, {"Authorization: " + c.authorization}).status, c.status) << c.authorization;
  }
  // A preflight with no credentials must not be refused.
  EXPECT_NE(http_request("OPTIONS", url).status, 401);
  // CORS is the outer layer: even a refusal carries the CORS headers.
  const auto cross = http_request("GET", url, {"Origin: http://localhost:5173"});
  EXPECT_EQ(cross.status, 401);
  EXPECT_EQ(cross.header("Access-Control-Allow-Origin"), "http://localhost:5173");
}

// Two servers run side by side: one with the default origins and one with an explicit list, whose
// spaces and trailing comma check that entries are trimmed.
TEST(Cors, EchoesAllowedOriginsAndRefusesOthers) {
  ServerProcess defaults;
  ServerProcess listed(Env{{"CORVANTA_CORS_ORIGINS", " https://studio.example.com , "}});
  struct Case { const ServerProcess* server; std::string origin; bool allowed; };
  const std::vector<Case> cases = {
      {&defaults, "http://localhost:5173", true},     {&defaults, "http://localhost:43210", true},
      {&defaults, "https://127.0.0.1", true},         {&defaults, "http://localhost.evil.com", false},
      {&defaults, "https://studio.example.com", false}, {&listed, "https://studio.example.com", true},
      {&listed, "http://localhost:5173", false},
  };
  for (const auto& c : cases) {
    const auto simple = http_request("GET", c.server->base_url() + "/", {"Origin: " + c.origin});
    EXPECT_EQ(simple.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
    if (c.allowed) {
      EXPECT_EQ(simple.header("Access-Control-Allow-Credentials"), "true");
    }
    // A preflight from an allowed origin gets 200 and the requested headers echoed back; one from
    // a refused origin gets 400.
    const auto preflight = http_request("OPTIONS", c.server->base_url() + "/api/bots",
                                        {"Origin: " + c.origin, "Access-Control-Request-Method: POST",
                                         "Access-Control-Request-Headers: content-type"});
    EXPECT_EQ(preflight.status, c.allowed ? 200 : 400) << c.origin;
    if (c.allowed) {
      EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "content-type");
    }
  }
}

// Loopback names (with or without a port, including the bracketed IPv6 form) and the configured
// extra name pass; any other Host gets a JSON 403.
TEST(HostRule, StudioAnswersOnlyLocalNames) {
  ServerProcess server(Env{{"CORVANTA_ALLOWED_HOSTS", "studio.lan"}});
  struct Case { std::string host, path; long status; };
  const std::vector<Case> cases = {
      {"localhost:1234", "/", 200},         {"[::1]:8000", "/", 200},       {"studio.lan", "/", 200},
      {"evil.example", "/", 403},           {"localhost.evil.example", "/", 403},
      {"evil.example", "/public/widget.js", 404},  // public surface: any Host
  };
  for (const auto& c : cases) {
    const auto r = http_request("GET", server.base_url() + c.path, {"Host: " + c.host});
    EXPECT_EQ(r.status, c.status) << c.host << c.path;
    if (c.status == 403) {
      EXPECT_EQ(r.json(), Json({{"detail", "Host not allowed"}}));
    }
  }
}

// Missing credentials and a foreign origin are refused after a successful handshake: exactly one
// JSON error message, then the server closes the socket with an application close code (4401 or
// 4403).
TEST(Sockets, RefuseMissingCredentialsAndForeignOrigins) {
  ServerProcess server(Env{{"CORVANTA_BASIC_AUTH_USER", "ann"}, {"CORVANTA_BASIC_AUTH_PASS", "secret"}});
  const auto unauthorized = ws_collect("127.0.0.1", server.port(), kConversation, {});
  ASSERT_TRUE(unauthorized.handshake_ok);
  ASSERT_EQ(unauthorized.messages.size(), 1u);
  EXPECT_EQ(Json::parse(unauthorized.messages[0]), Json({{"type", "error"}, {"error", "Unauthorized"}}));
  EXPECT_EQ(unauthorized.close_code, 4401);

  const auto foreign = ws_collect("127.0.0.1", server.port(), kConversation + "?auth=" + basic("ann", "secret"),
                                  {{"Origin", "https://evil.example"}});
  ASSERT_EQ(foreign.messages.size(), 1u);
  EXPECT_EQ(Json::parse(foreign.messages[0]), Json({{"type", "error"}, {"error", "Origin not allowed"}}));
  EXPECT_EQ(foreign.close_code, 4403);

  // Browsers pass the credential as ?auth=; such a socket stays open.
  const auto accepted = ws_collect("127.0.0.1", server.port(), kConversation + "?auth=" + basic("ann", "secret"),
                                   {{"Origin", "http://localhost:5173"}}, 500);
  EXPECT_TRUE(accepted.handshake_ok);
  EXPECT_TRUE(accepted.messages.empty());
  // A close code of 0 means the server did not close the socket while messages were being
  // collected.
  EXPECT_EQ(accepted.close_code, 0);

  // A wrong Host is refused earlier, at the HTTP upgrade itself, so no socket is opened and the
  // status is 403.
  const auto wrong_host = ws_collect("127.0.0.1", server.port(), kConversation, {{"Host", "evil.example"}});
  EXPECT_FALSE(wrong_host.handshake_ok);
  EXPECT_EQ(wrong_host.handshake_status, 403);
}
