#pragma once
// Test helpers: a file system that fails one chosen operation, and small file checks.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace atomic_test {

namespace fs = std::filesystem;
using namespace vetra_atomic;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

enum class Op { CreateNew, CreateNewKeeping, Sync, Rename, HardLink, Remove, SyncDir, SetPermissions, SetGroup };

// The real file system, except that chosen operations fail with chosen error numbers: on
// every call, or only on the operation's `nth` call, and only for paths that `only` accepts.
struct FaultFs : RealFs {
  struct Rule {
    Op op;
    int err;
    int nth = 0;
    std::function<bool(const fs::path&)> only;
  };
  std::vector<Rule> rules;
  std::function<void()> before_failing;  // runs just before an injected failure
  // Besides: creating a temporary file in this folder is refused (a folder the user
  // cannot write into).
  std::optional<fs::path> deny_create_in;

  std::map<Op, int> calls;
  std::vector<std::pair<Op, fs::path>> log;
  std::vector<std::chrono::steady_clock::time_point> rename_times;

  FaultFs() = default;
  FaultFs(Op o, int e, int n = 0) { also(o, e, n); }
  FaultFs& also(Op o, int e, int n = 0, std::function<bool(const fs::path&)> only = nullptr) {
    rules.push_back(Rule{o, e, n, std::move(only)});
    return *this;
  }

  // The error number to fail this call with, or 0.
  int hit(Op o, const fs::path& p = {}) {
    int c = ++calls[o];
    log.emplace_back(o, p);
    for (auto& r : rules) {
      if (r.op != o || (r.only && !r.only(p)) || (r.nth != 0 && c != r.nth)) continue;
      if (before_failing) before_failing();
      return r.err;
    }
    return 0;
  }
  static std::unexpected<IoError> failure(int err) { return std::unexpected(IoError::from_errno(err)); }

  std::expected<File, IoError> create_new(const fs::path& p, bool pub) override {
    if (int e = hit(Op::CreateNew, p)) return failure(e);
    return RealFs::create_new(p, pub);
  }
  std::expected<File, IoError> create_new_keeping(const fs::path& p, bool pub, const TargetRecord* t) override {
    if (int e = hit(Op::CreateNewKeeping, p)) return failure(e);
    if (deny_create_in && p.parent_path() == *deny_create_in) return failure(EACCES);
    return RealFs::create_new_keeping(p, pub, t);
  }
  Status sync(const File& f) override {
    if (int e = hit(Op::Sync)) return failure(e);
    return RealFs::sync(f);
  }
  Status rename(const fs::path& a, const fs::path& b) override {
    rename_times.push_back(std::chrono::steady_clock::now());
    if (int e = hit(Op::Rename, a)) return failure(e);
    return RealFs::rename(a, b);
  }
  Status hard_link(const fs::path& a, const fs::path& b) override {
    if (int e = hit(Op::HardLink, a)) return failure(e);
    return RealFs::hard_link(a, b);
  }
  Status remove(const fs::path& p) override {
    if (int e = hit(Op::Remove, p)) return failure(e);
    return RealFs::remove(p);
  }
  Status sync_dir(const fs::path& d) override {
    if (int e = hit(Op::SyncDir, d)) return failure(e);
    return RealFs::sync_dir(d);
  }
  Status set_permissions(const File& f, mode_t m) override {
    if (int e = hit(Op::SetPermissions)) return failure(e);
    return RealFs::set_permissions(f, m);
  }
  Status set_group(const File& f, gid_t g) override {
    if (int e = hit(Op::SetGroup)) return failure(e);
    return RealFs::set_group(f, g);
  }
  std::vector<fs::path> paths_of(Op o) const {
    std::vector<fs::path> out;
    for (auto& [op_, p] : log)
      if (op_ == o) out.push_back(p);
    return out;
  }
};

inline bool is_temp(const fs::path& p) { return p.filename().string().ends_with(".vetra_tmp"); }

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

// Sets the process umask for the life of the value.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

// Sets a file's modification time `seconds` from now (negative: in the past), without
// following a symbolic link.
inline bool set_age(const fs::path& p, long seconds) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {now, now};
  times[1].tv_sec += seconds;
  return ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The counter value that the next temporary name will carry.
inline std::uint64_t next_counter() {
  std::string name = vetra_atomic::temp_name("x");
  auto dash = name.rfind('-');
  return std::stoull(name.substr(dash + 1)) + 1;
}

}  // namespace atomic_test
