// What the disk under an account folder holds, and the careful removal of folder copies
// that hold only junk. Removal goes through folder handles and never follows a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "settings_internal.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_core/unique_fd.hpp"

namespace wrenharbor_core::settings {

namespace fs = std::filesystem;

namespace {

// The default argument is evaluated at the call, so it picks up the current errno. Where a close
// call comes in between, callers save the value first and pass it.
std::unexpected<std::error_code> errno_error(int error = errno) {
  return std::unexpected(std::error_code(error, std::generic_category()));
}

using Fd = UniqueFd;

enum class EntryType { Folder, Link, Other };

struct Entry {
  std::string name;
  EntryType type;
};

// The entries of an open folder (without "." and ".."); the type as the listing reports
// it, asked with a status that does not follow links where the listing does not tell.
std::expected<std::vector<Entry>, std::error_code> list(int dir_fd, bool ask_unknown_types) {
  // closedir also closes the descriptor given to fdopendir, so the listing works on a duplicate
  // and the caller keeps dir_fd. A duplicate shares its read position with the original, hence the
  // rewind.
  int copy = ::dup(dir_fd);
  if (copy < 0) return errno_error();
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int error = errno;
    ::close(copy);
    return errno_error(error);
  }
  ::rewinddir(dir);
  std::vector<Entry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      int error = errno;
      ::closedir(dir);
      if (error != 0) return errno_error(error);
      return entries;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN && ask_unknown_types) {
      struct stat status {};
      if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
    }
    entries.push_back({std::string(name), type == DT_DIR ? EntryType::Folder
                                          : type == DT_LNK ? EntryType::Link
                                                           : EntryType::Other});
  }
}

// A name that is not valid UTF-8 counts as a file, so a folder holding one is not taken for empty.
bool counts_as_file(std::string_view name) { return !is_valid_utf8(name) || !snapshot::is_junk(name); }

void sort_by_lower(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
}

}  // namespace

// A failure to open or read a folder gives true, so an unreadable one is not taken for empty. A
// missing path gives false, and so does a tree of nothing but folders and junk.
bool holds_files(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno != ENOENT;
  if (!S_ISDIR(status.st_mode)) return true;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return true;
  bool found = false;
  while (!found) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      found = errno != 0;
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat child {};
      if (::fstatat(::dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(child.st_mode) ? DT_DIR : DT_REG;
    }
    found = type == DT_DIR ? holds_files(path / std::string(name)) : counts_as_file(name);
  }
  ::closedir(dir);
  return found;
}

// Works from the deepest folder up, removing only junk. Anything else is left where it is, so the
// final folder removal fails as not empty and those contents survive; junk removed before that
// point stays removed.
IoStatus remove_without_files(int parent_fd, std::string_view name) {
  const std::string child(name);
  // Opening relative to the parent handle with O_NOFOLLOW makes a link put in the folder's place
  // fail instead of leading elsewhere.
  Fd folder(::openat(parent_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return errno_error();
  auto entries = list(folder.get(), true);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.type == EntryType::Folder) {
      if (auto removed = remove_without_files(folder.get(), entry.name); !removed) return removed;
    } else if (entry.type == EntryType::Other && is_valid_utf8(entry.name) && snapshot::is_junk(entry.name)) {
      if (::unlinkat(folder.get(), entry.name.c_str(), 0) != 0) return errno_error();
    }
  }
  if (::unlinkat(parent_fd, child.c_str(), AT_REMOVEDIR) != 0) return errno_error();
  return {};
}

// An unsafe path or a link on the way counts as holding files, which blocks removal. Both
// spellings are checked because the disk may hold an accented name composed or decomposed.
bool Account::has_local_files(std::string_view path) const {
  if (!is_safe_relative(path)) return true;
  for (const auto& form : {nfc(path), nfd(path)}) {
    if (link_on_path(local_dir, form)) return true;
    if (holds_files(local_dir / form)) return true;
  }
  return false;
}

IoStatus Account::remove_copy_without_files(std::string_view path) const {
  if (!is_safe_relative(path)) return {};
  Fd root(::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    if (errno == ENOENT) return {};
    return errno_error();
  }
  std::vector<std::string> forms{nfc(path)};
  if (std::string decomposed = nfd(path); decomposed != forms.front()) forms.push_back(std::move(decomposed));
  for (const auto& form : forms) {
    std::vector<std::string> parts;
    // For a/b the parts are a (start 0, end 1) and b (start 2, end 3); start then becomes 4, past
    // the size of 3, and the loop ends.
    for (std::size_t start = 0; start <= form.size();) {
      std::size_t end = std::min(form.find('/', start), form.size());
      parts.push_back(form.substr(start, end - start));
      start = end + 1;
    }
    Fd parent(::dup(root.get()));
    if (!parent) return errno_error();
    bool missing = false;
    // Stops at the parent of the last part, opening one level at a time: O_NOFOLLOW guards only
    // the final component of a path, so a single open of the whole path could pass through a link.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Fd next(::openat(parent.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ENOENT) {
          missing = true;
          break;
        }
        return errno_error();
      }
      parent = std::move(next);
    }
    if (missing) continue;
    struct stat status {};
    if (::fstatat(parent.get(), parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno_error();
    }
    if (!S_ISDIR(status.st_mode)) return errno_error(EEXIST);
    if (auto removed = remove_without_files(parent.get(), parts.back()); !removed) return removed;
  }
  return {};
}

// Finds top-level folders that the account's sets do not cover. With strict, a failed read, a
// failed status or a name that is not UTF-8 ends the listing with an error; without it, they are
// skipped or cut the listing short. Failure to open the account folder is an error either way.
std::expected<Account::LocalFolders, std::error_code> Account::local_folders(bool strict) const {
  Fd root(::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return errno_error();

  PathSet known;
  // Only the top level is listed, so an entry such as Docs/Work makes Docs known.
  auto first_component = [](const std::string& entry) { return nfc(entry.substr(0, entry.find('/'))); };
  for (const PathSet* set : {&pinned, &online_only, &pending_pin, &pending_unpin})
    for (const auto& entry : *set) known.insert(first_component(entry));
  for (const auto& entry : local_only) known.insert(nfc(entry));
  // An unreadable folder that holds local files is left out of known, so it still shows up in the
  // listing.
  for (const auto& entry : unreadable)
    if (!has_local_files(entry)) known.insert(nfc(entry));

  int copy = ::dup(root.get());
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) {
    int error = errno;
    if (copy >= 0) ::close(copy);
    return errno_error(error);
  }
  LocalFolders folders;
  std::error_code failure;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0 && strict) failure = std::error_code(errno, std::generic_category());
      break;
    }
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!is_valid_utf8(name)) {
      if (strict) {
        failure = std::make_error_code(std::errc::illegal_byte_sequence);
        break;
      }
      continue;
    }
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(root.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (strict) {
          failure = std::error_code(errno, std::generic_category());
          break;
        }
        continue;
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) continue;
    if (known.contains(nfc(name))) continue;
    // Hidden and junk-named folders matter only when files are inside; ordinary ones are listed
    // even when empty.
    if (name.starts_with(".") || snapshot::is_junk(name)) {
      if (holds_files(local_dir / name)) folders.hidden_with_files.push_back(name);
    } else {
      folders.new_folders.push_back(name);
    }
  }
  ::closedir(dir);
  if (failure) return std::unexpected(failure);
  sort_by_lower(folders.new_folders);
  sort_by_lower(folders.hidden_with_files);
  return folders;
}

// A failed listing gives an empty result here, so empty does not prove that nothing new exists;
// folders_only_here reports the error instead.
std::vector<std::string> Account::new_local_folders() const {
  auto folders = local_folders(false);
  return folders ? std::move(folders->new_folders) : std::vector<std::string>{};
}

std::vector<std::string> Account::hidden_folders_with_files() const {
  auto folders = local_folders(false);
  return folders ? std::move(folders->hidden_with_files) : std::vector<std::string>{};
}

std::expected<std::vector<std::string>, std::error_code> Account::folders_only_here() const {
  auto folders = local_folders(true);
  if (!folders) return std::unexpected(folders.error());
  std::vector<std::string> names;
  // local_folders treats these entries as known and omits them, so they are added back here if the
  // folder still exists.
  for (const auto& entry : local_only) {
    std::error_code error;
    if (fs::is_directory(local_dir / entry, error)) names.push_back(entry);
  }
  names.insert(names.end(), folders->new_folders.begin(), folders->new_folders.end());
  names.insert(names.end(), folders->hidden_with_files.begin(), folders->hidden_with_files.end());
  sort_by_lower(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace wrenharbor_core::settings
