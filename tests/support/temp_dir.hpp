#pragma once
// Test fixtures on the file system: a temporary folder removed at the end of the
// test, and fake programs (shell scripts) to put first on PATH.
#include <filesystem>
#include <string>

namespace ombrix::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Writes an executable `#!/bin/sh` script named `name` into `dir`.
void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);
// `dir` followed by the current PATH.
std::string path_with(const std::filesystem::path& dir);

}  // namespace ombrix::test
