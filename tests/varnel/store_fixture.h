#pragma once
// A temporary folder per test, with helpers to lay out fixture trees.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace varnel_test {

class Temp_Tree {
 public:
  Temp_Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    root_ = pattern;
  }
  ~Temp_Tree() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(root_, ec);
  }
  Temp_Tree(const Temp_Tree&) = delete;
  Temp_Tree& operator=(const Temp_Tree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes a file, making its folders.
  std::string write(const std::string& relative, const std::string& text) const {
    std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << text;
    return full;
  }
  std::string folder(const std::string& relative) const {
    std::string full = path(relative);
    std::filesystem::create_directories(full);
    return full;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string root_;
};

// A small task file with the given header members (JSON object body) and body.
inline std::string task_text(const std::string& members, const std::string& body = "Body.\n") {
  return "---\n{" + members + "}\n---\n" + body;
}

// Runs `check` as an unprivileged user when the test runs as the superuser,
// whom permissions do not stop; returns whether it held.
inline bool holds_without_privileges(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varnel_test
