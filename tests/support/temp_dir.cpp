/*
 * Creates a uniquely named folder under the system temp directory and removes it and all its
 * contents on destruction, ignoring errors. Helpers read and write whole files in binary mode and
 * create executable shell scripts.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ombrix::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Missing parent folders are created, and an existing file is overwritten.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // The owner can read, write and run the script, and the group can read and run it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

std::string path_with(const std::filesystem::path& dir) {
  const char* current = std::getenv("PATH");
  // If PATH is unset, "/usr/bin:/bin" follows `dir` instead.
  return dir.string() + ":" + (current ? current : "/usr/bin:/bin");
}

}  // namespace ombrix::test
