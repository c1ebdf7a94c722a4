#include "web/server/static_files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ombrix::web;
using ombrix::test::TempDir;
using ombrix::test::write_file;
namespace fs = std::filesystem;

namespace {

// The resolved file as text, or "<none>", so that tables compare plainly.
std::string resolved(const fs::path& root, std::string_view request_path) {
  const auto file = resolve_static_file(root, request_path);
  return file ? file->string() : "<none>";
}

// <tmp>/site is the served root; <tmp>/secret.txt and <tmp>/site-private lie
// beside it and must never be reachable.
class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "site";
    write_file(root / "index.html", "<root index>");
    write_file(root / "app.js", "js");
    write_file(root / "docs" / "index.html", "<docs index>");
    write_file(root / "docs" / "guide.txt", "guide");
    fs::create_directories(root / "empty-dir");
    write_file(tmp.path() / "secret.txt", "secret");
    write_file(tmp.path() / "site-private" / "index.html", "private");
    write_file(tmp.path() / "site-private" / "key.txt", "key");
  }

  TempDir tmp;
  fs::path root;
};

TEST_F(StaticFiles, ResolvesFilesAndDirectoryIndexes) {
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"app.js", "app.js"},
      {"/app.js", "app.js"},
      {"", "index.html"},
      {"/", "index.html"},
      {"docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"docs//./guide.txt", "docs/guide.txt"},
  };
  for (const auto& [request_path, expected] : cases) {
    EXPECT_EQ(resolved(root, request_path), fs::canonical(root / expected).string()) << request_path;
  }
}

TEST_F(StaticFiles, MissingFilesAndIndexlessDirectoriesResolveToNothing) {
  for (const std::string path : {"nope.js", "docs/nope.txt", "empty-dir", "app.js/more"}) {
    EXPECT_EQ(resolved(root, path), "<none>") << path;
  }
  EXPECT_EQ(resolved(tmp.path() / "no-such-root", "index.html"), "<none>");
}

TEST_F(StaticFiles, NeverEscapesTheRoot) {
  // Request paths arrive percent-decoded, so an encoded `..` shows up as `..`.
  const std::vector<std::string> attacks = {
      "../secret.txt",
      "/../secret.txt",
      "docs/../../secret.txt",
      "docs/../app.js",  // even when it would stay inside
      "..",
      "../site-private/key.txt",
      "..\\secret.txt",
      "docs\\..\\..\\secret.txt",
      std::string("app.js\0.png", 11),
      std::string("\0", 1),
  };
  for (const auto& path : attacks) {
    EXPECT_EQ(resolved(root, path), "<none>") << path;
  }
}

TEST_F(StaticFiles, SymlinksLeadingOutsideAreRefused) {
  fs::create_symlink(tmp.path() / "secret.txt", root / "secret-link.txt");
  fs::create_directory_symlink(tmp.path() / "site-private", root / "private-dir");
  fs::create_directory_symlink(tmp.path(), root / "up");
  fs::create_symlink(root / "app.js", root / "inner-link.js");
  write_file(root / "outside-index" / "placeholder", "");
  fs::create_symlink(tmp.path() / "secret.txt", root / "outside-index" / "index.html");

  for (const std::string path : {"secret-link.txt", "private-dir", "private-dir/key.txt", "private-dir/index.html",
                                 "up/secret.txt", "up/site-private/key.txt", "outside-index", "outside-index/"}) {
    EXPECT_EQ(resolved(root, path), "<none>") << path;
  }
  // A link that stays inside is followed.
  EXPECT_EQ(resolved(root, "inner-link.js"), fs::canonical(root / "app.js").string());
}

TEST_F(StaticFiles, RootReachedThroughASymlinkStillServes) {
  const fs::path linked_root = tmp.path() / "linked-root";
  fs::create_directory_symlink(root, linked_root);
  EXPECT_EQ(resolved(linked_root, "docs/guide.txt"), fs::canonical(root / "docs/guide.txt").string());
  EXPECT_EQ(resolved(linked_root, "../secret.txt"), "<none>");
}

TEST_F(StaticFiles, FileResponseCarriesContentAndType) {
  const Response response = file_response(root / "docs" / "index.html");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<docs index>");
  EXPECT_EQ(response.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THROW(file_response(root / "missing.html"), HttpError);

  EXPECT_EQ(content_type_for("x/APP.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("a.wav"), "audio/wav");
  EXPECT_EQ(content_type_for("no-extension"), "application/octet-stream");
}

}  // namespace
