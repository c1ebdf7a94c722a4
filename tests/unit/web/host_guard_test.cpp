/*
 * Checks the host guard: parsing the allowed-hosts setting, matching a request's host value
 * against the loopback names and listed hosts, and telling which paths count as public.
 */
#include "web/app/host_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::web;

namespace {

// Entries are split on commas, trimmed, lower-cased, and dropped when empty; a port stays part of
// its entry.
TEST(HostGuard, ParsesAllowedHostsSetting) {
  EXPECT_EQ(parse_allowed_hosts(""), std::vector<std::string>{});
  EXPECT_EQ(parse_allowed_hosts(" Studio.Example ,, box.lan:8000 ,"),
            (std::vector<std::string>{"studio.example", "box.lan:8000"}));
}

TEST(HostGuard, LoopbackNamesAllowedWithAnyPort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},
      {"127.0.0.1:8000", true},
      {"localhost", true},
      {"localhost:5173", true},
      {"LOCALHOST:5173", true},
      {" localhost:8000 ", true},
      {"[::1]", true},
      {"[::1]:8000", true},
      {"", false},
      {"   ", false},
      {"evil.com", false},
      {"evil.com:8000", false},
      {"localhost.evil.com", false},
      {"localhost.evil.com:8000", false},
      {"[::1]evil.com", false},
      {"[::1]:", false},
      {"127.0.0.1.nip.io", false},
      {"evil-localhost", false},
      {"127.0.0.2", false},
      {"0.0.0.0:8000", false},
      {"[::2]:8000", false},
      {"studio.example", false},  // only when listed
  };
  for (const auto& [host, allowed] : cases) {
    EXPECT_EQ(host_allowed({}, host), allowed) << "[" << host << "]";
  }
}

// A listed host without a port allows any port, and a listed host:port allows only that port. Case
// is ignored, but subdomains and longer names fail, and the loopback names stay allowed.
TEST(HostGuard, ExtraHostsWithOrWithoutPort) {
  const auto extra = parse_allowed_hosts("studio.example, box.lan:8000");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"studio.example", true},
      {"studio.example:9999", true},  // listed without a port: any port
      {"STUDIO.EXAMPLE:80", true},
      {"box.lan:8000", true},
      {"box.lan:9000", false},        // listed with a port: only that one
      {"box.lan", false},
      {"sub.studio.example", false},
      {"studio.example.evil.com", false},
      {"localhost:1", true},          // the loopback names stay allowed
      {"evil.com", false},
  };
  for (const auto& [host, allowed] : cases) {
    EXPECT_EQ(host_allowed(extra, host), allowed) << "[" << host << "]";
  }
}

// Paths under /public/ and /static/ count as public, as does the transcript path. The bare
// /public, /publicity and API paths do not.
TEST(HostGuard, PublicPathsAreOutsideTheStudio) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/public/v1/widget.js", true},
      {"/conversations/abc/transcript", true},
      {"/static/app.css", true},
      {"/public", false},
      {"/publicity", false},
      {"/api/public/x", false},
      {"/api/status", false},
      {"/", false},
      {"", false},
      {"/ws/groups/1", false},
  };
  for (const auto& [path, is_public] : cases) {
    EXPECT_EQ(is_public_path(path), is_public) << path;
  }
}

}  // namespace
