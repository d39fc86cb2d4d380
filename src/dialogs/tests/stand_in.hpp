#pragma once
// A stand-in `zenity` first on PATH that records the arguments it was given and answers as
// the test tells it.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wrenharbor_testing/temp_dir.hpp"

namespace vetra_dialogs_tests {

namespace fs = std::filesystem;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// What the stand-in does when it runs.
struct Script {
  std::string output;  // printed on standard output
  int code = 0;        // exit status
  bool crash = false;  // ends by a signal instead
};

// Puts a stand-in zenity first on PATH for the test's lifetime.
class StandIn {
 public:
  StandIn() {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin().string() + ":" + saved_path_).c_str(), 1);
  }
  ~StandIn() { ::setenv("PATH", saved_path_.c_str(), 1); }

  void answer(const Script& script) {
    const std::string dir = dir_.path().string();
    std::string body = "#!/bin/sh\n";
    body += "printf '%s\\0' \"$@\" > '" + dir + "/argv'\n";
    // The names of the threads of the process that started us: the worker must be one.
    body += "cat /proc/$PPID/task/*/comm > '" + dir + "/threads' 2>/dev/null\n";
    body += "cat '" + dir + "/output'\n";
    body += script.crash ? "kill -SEGV $$\n" : "exit " + std::to_string(script.code) + "\n";
    write_file(dir_ / "output", script.output);
    write_file(bin() / "zenity", body);
    fs::permissions(bin() / "zenity", fs::perms::owner_all);
  }

  // The arguments of the last run, without the program's name.
  std::vector<std::string> arguments() const {
    const std::string raw = read_file(dir_ / "argv");
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(raw.substr(start, end - start));
    return args;
  }
  std::string threads() const { return read_file(dir_ / "threads"); }
  fs::path bin() const { return dir_ / "bin"; }

 private:
  TempDir dir_{"vetra-dialogs-zenity"};
  std::string saved_path_;
};

}  // namespace vetra_dialogs_tests
