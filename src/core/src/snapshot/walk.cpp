// The walk of an account folder: every folder read through its own handle with large
// getdents64 reads, one statx (size and modification time only) per file that can be
// recorded, and a few threads sharing the folders of a wide tree. What the threads found
// is put together in the order of a walk on one thread, so the result never depends on
// how the folders were shared out.
#include "walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../ondemand/forms.hpp"

namespace wrenharbor_core::snapshot::detail {

namespace {

constexpr std::size_t read_size = 64 * 1024;  // bytes of directory entries per getdents64
constexpr unsigned most_helpers = 3;          // threads besides the caller's
constexpr std::size_t most_waiting = 64;      // folders open and waiting for a thread

// The fixed part of one record of getdents64; the name follows its type byte.
struct DirentHead {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr std::size_t name_offset = offsetof(DirentHead, d_type) + 1;

FileEntry entry_of(const struct statx& s) {
  FileEntry out;
  out.size = s.stx_size;
  std::int64_t sec = s.stx_mtime.tv_sec;
  std::int64_t nsec = s.stx_mtime.tv_nsec;
  if (sec < 0 && nsec > 0) {
    // The system writes -1.5 s as -2 s + 0.5 s; we keep -1 s and 0.5 s of distance.
    sec += 1;
    nsec = 1000000000 - nsec;
  }
  out.seconds = sec;
  out.nanos = static_cast<std::uint32_t>(nsec);
  return out;
}

// One entry of a folder that the walk keeps: a file with its entry, or a folder (`sub`).
struct Item {
  std::string name;
  FileEntry entry;
  std::ptrdiff_t sub = -1;
};

struct Folder {
  std::string rel;
  std::vector<Item> items;
};

class Walker {
 public:
  explicit Walker(const Choice& choice) : choice_(choice) {}

  void run(int top) {
    Folder* root = add_folder("").first;
    busy_ = 1;
    read_folder(top, *root);
    finish_one();
    serve();
    for (auto& helper : helpers_) helper.join();
  }

  // Adds the files to `out` in the order of a depth-first walk.
  void collect(Snapshot& out) const {
    std::size_t count = 0;
    for (const auto& folder : folders_)
      for (const auto& item : folder->items)
        if (item.sub < 0) ++count;
    out.files.reserve(out.files.size() + count);
    std::string path;
    collect(*folders_.front(), path, out);
  }

 private:
  void collect(const Folder& folder, std::string& path, Snapshot& out) const {
    const std::size_t base = path.size();
    for (const auto& item : folder.items) {
      path.resize(base);
      if (base != 0) path += '/';
      path += item.name;
      if (item.sub < 0)
        out.files.insert_or_assign(path, item.entry);
      else
        collect(*folders_[static_cast<std::size_t>(item.sub)], path, out);
    }
    path.resize(base);
  }

  // A new folder record and its index.
  std::pair<Folder*, std::ptrdiff_t> add_folder(std::string rel) {
    std::lock_guard lock(mutex_);
    folders_.push_back(std::make_unique<Folder>());
    folders_.back()->rel = std::move(rel);
    return {folders_.back().get(), static_cast<std::ptrdiff_t>(folders_.size() - 1)};
  }

  // Reads one folder and takes ownership of its handle.
  void read_folder(int fd, Folder& folder) {
    const bool files_wanted = choice_.folder(folder.rel);
    std::unique_ptr<char[]> buffer(new char[read_size]);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer.get(), read_size);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const char* record = buffer.get() + at;
        DirentHead head;
        std::memcpy(&head, record, sizeof head);
        at += head.d_reclen;
        const char* raw = record + name_offset;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
        take_entry(fd, raw, head.d_type, files_wanted, folder);
      }
    }
    ::close(fd);
  }

  void take_entry(int fd, const char* raw, unsigned char type, bool files_wanted, Folder& folder) {
    std::string_view name(raw);
    std::string fixed;
    if (!ondemand::detail::valid_utf8(name)) {
      fixed = ondemand::detail::lossy_utf8(name);
      name = fixed;
    }
    if (is_junk(name)) return;
    if (type == DT_DIR) {
      enter(fd, raw, name, folder);
      return;
    }
    if (type != DT_REG && type != DT_UNKNOWN) return;  // links, devices, pipes, sockets
    if (type == DT_REG && (!files_wanted || !choice_.file(folder.rel, name))) return;
    struct statx s{};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    if (::statx(fd, raw, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &s) != 0) return;
    if (S_ISREG(s.stx_mode)) {
      // An entry of unknown type is asked only now that it is known to be a file.
      if (type == DT_UNKNOWN && (!files_wanted || !choice_.file(folder.rel, name))) return;
      folder.items.push_back({std::string(name), entry_of(s), -1});
    } else if (S_ISDIR(s.stx_mode)) {
      enter(fd, raw, name, folder);
    }
  }

  // A sub-folder: opened without following a link, then read by a free thread or at once.
  void enter(int fd, const char* raw, std::string_view name, Folder& folder) {
    const int sub = ::openat(fd, raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    std::string rel = folder.rel.empty() ? std::string(name) : folder.rel + "/" + std::string(name);
    const auto [child, index] = add_folder(std::move(rel));
    folder.items.push_back({std::string(name), {}, index});
    if (choice_.threads) {
      std::unique_lock lock(mutex_);
      if (waiting_.size() < most_waiting) {
        waiting_.emplace_back(sub, child);
        ++busy_;
        start_helpers(lock);
        wake_.notify_one();
        return;
      }
    }
    read_folder(sub, *child);
  }

  void start_helpers(std::unique_lock<std::mutex>&) {
    if (started_) return;
    started_ = true;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::min(most_helpers, cores - 1);
    for (unsigned i = 0; i < count; ++i) {
      try {
        helpers_.emplace_back([this] { serve(); });
      } catch (const std::exception&) {
        break;  // fewer threads: the walk only takes longer
      }
    }
  }

  // Takes waiting folders until none waits and no thread reads one any more.
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !waiting_.empty() || busy_ == 0; });
      if (waiting_.empty()) return;
      auto [fd, folder] = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      read_folder(fd, *folder);
      lock.lock();
      if (--busy_ == 0) wake_.notify_all();
    }
  }

  void finish_one() {
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) wake_.notify_all();
  }

  const Choice& choice_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Folder>> folders_;
  std::deque<std::pair<int, Folder*>> waiting_;
  std::size_t busy_ = 0;  // folders waiting or being read
  bool started_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace

int open_below(int top, std::string_view folder) {
  int fd = ::dup(top);
  std::size_t start = 0;
  while (fd >= 0 && start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string part(folder.substr(start, end - start));
    start = end + 1;
    const int sub = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  return fd;
}

std::optional<FileEntry> read_file(int folder, const char* name) {
  struct statx s{};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &s) != 0)
    return std::nullopt;
  if (!S_ISREG(s.stx_mode)) return std::nullopt;
  return entry_of(s);
}

void walk(const std::filesystem::path& local_dir, const Choice& choice, Snapshot& out) {
  const int fd = ::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Walker walker(choice);
  walker.run(fd);
  walker.collect(out);
}

}  // namespace wrenharbor_core::snapshot::detail
