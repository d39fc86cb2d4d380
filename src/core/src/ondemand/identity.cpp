// Local file identity and the queries and moves that files on demand need besides making
// and removing placeholders.

#include <algorithm>
#include <array>

#include "forms.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::ondemand {

using dirfd::Dir;
using dirfd::Type;

namespace {

FileId id_from(const dirfd::Status& status) { return FileId{status.dev, status.ino, status.born}; }

// For "a.txt" this gives ".a.txt.partial" followed by the placeholder suffix. finish_download and
// remove_partial both build the name here, so they look for the same file.
std::string partial_name(std::string_view name) {
  return "." + std::string(name) + ".partial" + std::string(placeholder_suffix);
}

// Walks the tree depth first and records folders and empty files by id. An item that vanished
// since the listing is skipped, while one that fails for another reason goes into unreadable, so
// that IdIndex::unknown can tell "not found" from "could not look".
void index_folder(const Dir& dir, const std::string& prefix, IdIndex& out) {
  auto entries = dir.entries();
  if (!entries) {
    if (!detail::missing(entries.error().code())) out.unreadable.push_back(prefix);
    return;
  }
  for (const auto& entry : *entries) {
    if (!detail::valid_utf8(entry.name)) continue;
    std::string path = detail::join(prefix, entry.name);
    if (entry.error != 0) {
      if (!detail::missing(entry.error)) out.unreadable.push_back(path);
      continue;
    }
    if (entry.type != Type::File && entry.type != Type::Folder) continue;
    // The entry carries only a name and a type; the id needs device, inode and birth time. The
    // type is taken again from this status, since the item may have been swapped since the
    // listing.
    auto status = dir.stat(entry.name);
    if (!status) {
      if (!detail::missing(status.error().code())) out.unreadable.push_back(path);
      continue;
    }
    if (status->type == Type::File) {
      // Only empty files are indexed, as a placeholder is empty. Two hard links share one id, and
      // the one met later replaces the earlier.
      if (status->size == 0) out.items[id_from(*status)] = Indexed{path, false};
    } else if (status->type == Type::Folder) {
      auto sub = dir.open_dir(entry.name);
      if (!sub) {
        if (!detail::missing(sub.error().code())) out.unreadable.push_back(path);
        continue;
      }
      // Recorded only once the folder is open; a folder that cannot be opened is listed as
      // unreadable instead.
      out.items[id_from(*status)] = Indexed{path, true};
      index_folder(*sub, path, out);
    }
  }
}

bool counts_as_real(std::string_view name) {
  return !has_placeholder_suffix(name) && !snapshot::is_junk(name);
}

// Stops at the first hit. A folder that cannot be listed or opened counts as holding nothing, so
// false does not prove that no real file exists.
bool holds_real_file(const Dir& dir) {
  auto entries = dir.entries();
  if (!entries) return false;
  for (const auto& entry : *entries) {
    if (entry.type == Type::File) {
      // A name with invalid UTF-8 is still a real file here, unlike in files_below, which leaves
      // it out; the replacement only makes it fit for the name checks.
      if (counts_as_real(detail::lossy_utf8(entry.name))) return true;
    } else if (entry.type == Type::Folder) {
      if (auto sub = dir.open_dir(entry.name); sub && holds_real_file(*sub)) return true;
    }
  }
  return false;
}

void files_below(const Dir& dir, const std::string& prefix, std::vector<std::string>& out) {
  auto entries = dir.entries();
  if (!entries) return;
  std::vector<std::pair<std::string, bool>> kept;
  for (const auto& entry : *entries) {
    if (!detail::valid_utf8(entry.name) || snapshot::is_junk(entry.name)) continue;
    if (entry.type == Type::Folder) {
      kept.emplace_back(entry.name, true);
    } else if (entry.type == Type::File && !has_placeholder_suffix(entry.name)) {
      kept.emplace_back(entry.name, false);
    }
  }
  // Sorting is by name within each folder, not by full path: folder "a" comes before file "a.txt",
  // so "a/x" is listed before "a.txt", though a plain sort of the paths would put "a.txt" first.
  std::sort(kept.begin(), kept.end());
  for (const auto& [name, folder] : kept) {
    std::string path = prefix + "/" + name;
    if (!folder) {
      out.push_back(std::move(path));
    } else if (auto sub = dir.open_dir(name)) {
      files_below(*sub, path, out);
    }
  }
}

}  // namespace

// Orders by device, then inode, then birth time; an id without a birth time comes before one that
// has it. A reused inode therefore differs from the old file as long as the birth times differ.
std::strong_ordering FileId::operator<=>(const FileId& other) const {
  if (auto c = dev <=> other.dev; c != 0) return c;
  if (auto c = ino <=> other.ino; c != 0) return c;
  if (created.has_value() != other.created.has_value()) return created.has_value() <=> other.created.has_value();
  if (!created) return std::strong_ordering::equal;
  if (*created < *other.created) return std::strong_ordering::less;
  if (*created > *other.created) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::size_t FileIdHash::operator()(const FileId& id) const {
  std::size_t h = std::hash<std::uint64_t>{}(id.dev);
  h = h * 1000003u ^ std::hash<std::uint64_t>{}(id.ino);
  // Cuts the 128-bit birth time to its low 64 bits. Ids with equal fields still hash alike; a lost
  // high part can only cause a collision.
  if (id.created) h = h * 1000003u ^ std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(*id.created));
  return h;
}

// Returns none for a link as well as for a failed status, so a link never lends its own id to a
// file.
std::optional<FileId> id_of(const std::filesystem::path& absolute) {
  auto status = dirfd::stat_path(absolute);
  if (!status || status->type == Type::Link) return std::nullopt;
  return id_from(*status);
}

std::optional<FileId> file_id(const std::filesystem::path& root, std::string_view relative) {
  if (!settings::is_safe_relative(relative)) return std::nullopt;
  // The whole path is tried in form C, then in form D, and the first that leads to something other
  // than a link wins. A path whose folders mix the two forms on disk matches neither candidate as
  // such.
  for (const auto& candidate : detail::forms(relative)) {
    auto parent = open_parent(root, candidate);  // a link on the way fails here
    if (!parent) continue;
    auto status = parent->dir.stat(parent->name);
    if (status && status->type != Type::Link) return id_from(*status);
  }
  return std::nullopt;
}

// Tells whether a path was out of sight during indexing, because it or a folder above it could not
// be read. Both sides are brought to form C, since recorded paths keep their spelling on disk. An
// empty entry stands for the root and covers every path.
bool IdIndex::unknown(std::string_view path) const {
  std::string n = settings::nfc(path);
  for (const auto& bad : unreadable) {
    std::string b = settings::nfc(bad);
    if (b.empty() || b == n || settings::is_below(n, b)) return true;
  }
  return false;
}

IdIndex index_ids(const std::filesystem::path& root) {
  IdIndex out;
  auto dir = Dir::open(root);
  // A root that cannot be opened says nothing about its placeholders, even when it is
  // missing: everything below it is unknown.
  if (!dir) {
    out.unreadable.emplace_back();
    return out;
  }
  index_folder(*dir, "", out);
  return out;
}

// Takes size and modification time of a regular file, under the spelling that existing_name finds
// on disk. The caller keeps the result and passes it to free_file, which compares it with a fresh
// one.
std::optional<Stamp> stamp(const std::filesystem::path& root, std::string_view relative) {
  auto parent = open_parent(root, relative);
  if (!parent) return std::nullopt;
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return std::nullopt;
  auto status = parent->dir.stat(*found);
  if (!status || status->type != Type::File) return std::nullopt;
  return Stamp{status->size, status->modified};
}

// Replaces a local file by its placeholder, provided it still matches the stamp taken earlier.
// False means that the file is gone, changed or ambiguous and was not touched; an error means that
// a step failed; true comes only after the file is deleted and the placeholder made.
FileResult<bool> free_file(const std::filesystem::path& root, std::string_view relative, const Stamp& before) {
  auto parent = open_parent(root, relative);
  if (!parent) return false;
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return false;
  // The stamp is read again through the same handle that deletes the file.
  auto status = parent->dir.stat(*found);
  if (!status || status->type != Type::File || Stamp{status->size, status->modified} != before) return false;
  // A name that is on disk in both normal forms names two files, and the stamp and the
  // comparison may have met the other one: neither goes.
  for (const auto& form : detail::forms(parent->name))
    if (form != *found && parent->dir.stat(form)) return false;
  // The placeholder's name must be free (or hold an empty placeholder already) before the
  // file goes: otherwise the file would be deleted and no placeholder could take its place.
  const std::string placeholder = parent->name + std::string(placeholder_suffix);
  if (auto taken_by = existing_name(parent->dir, placeholder)) {
    auto there = parent->dir.stat(*taken_by);
    if (!there) return std::unexpected(there.error());
    if (there->type != Type::File || there->size != 0)
      return std::unexpected(FileError::already_exists("\"" + *taken_by + "\" is taken by an item that stays as it is"));
  }
  if (auto removed = parent->dir.unlink(*found); !removed) return std::unexpected(removed.error());
  if (auto made = detail::make_placeholder_in(parent->dir, parent->name); !made)
    return std::unexpected(made.error());
  return true;
}

// Puts a finished partial file in place of its placeholder. A real file already under the name is
// first moved aside by conflict_rename, then the partial is renamed, and the placeholder goes
// last, so a failure before that leaves the placeholder standing for the item.
FileStatus finish_download(const std::filesystem::path& root, std::string_view item) {
  if (local_kind(root, item) == LocalKind::RealFile) {
    if (auto renamed = conflict_rename(root, item); !renamed) return std::unexpected(renamed.error());
  }
  // Opened after the conflict rename, so the check below sees the folder as that rename left it.
  auto parent = open_parent(root, item);
  if (!parent) return std::unexpected(parent.error());
  if (auto found = existing_name(parent->dir, parent->name))
    return std::unexpected(FileError::already_exists("\"" + *found + "\" is in the way of the download"));
  // Never replaces: a file that took the name since the check makes the rename fail.
  if (auto moved = parent->dir.rename_noreplace(partial_name(parent->name), parent->name); !moved) return moved;
  return detail::remove_placeholder_in(parent->dir, parent->name);
}

void remove_partial(const std::filesystem::path& root, std::string_view item) {
  auto parent = open_parent(root, item);
  // The result is dropped on purpose: having no partial file is as good as having removed it.
  if (parent) (void)parent->dir.unlink(partial_name(parent->name));
}

// The counter goes before the last extension: "a.txt" with 1 becomes "a.conflict1.txt" and
// "a.tar.gz" becomes "a.tar.conflict1.gz". A leading dot starts no extension, so ".profile"
// becomes ".profile.conflict1".
std::string conflict_name(std::string_view name, std::uint32_t n) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + ".conflict" + std::to_string(n);
  return std::string(name.substr(0, dot)) + ".conflict" + std::to_string(n) + std::string(name.substr(dot));
}

// Moves an item aside under the first free counter from 1 to 999 and returns its new relative
// path. The new name is built from the spelling on disk, the folder part from the path as given.
FileResult<std::string> conflict_rename(const std::filesystem::path& root, std::string_view relative) {
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return std::unexpected(FileError::not_found("\"" + std::string(relative) + "\" does not exist"));
  for (std::uint32_t n = 1; n <= 999; ++n) {
    std::string candidate = conflict_name(*found, n);
    if (existing_name(parent->dir, candidate)) continue;
    auto moved = parent->dir.rename_noreplace(*found, candidate);
    if (moved) return detail::join(detail::folder_part(relative), candidate);
    // Taken between the look-up and the rename: try the next counter.
    if (!moved.error().already_exists()) return std::unexpected(moved.error());
  }
  return std::unexpected(FileError::already_exists("no conflict name is free for \"" + *found + "\""));
}

// Lists real files directly in the root, without descending, in byte order. An unreadable root
// gives an empty list, the same as a root without files.
std::vector<std::string> local_root_files(const std::filesystem::path& root) {
  std::vector<std::string> out;
  auto dir = Dir::open(root);
  if (!dir) return out;
  auto entries = dir->entries();
  if (!entries) return out;
  for (const auto& entry : *entries) {
    if (entry.type == Type::File && detail::valid_utf8(entry.name) && counts_as_real(entry.name))
      out.push_back(entry.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool has_real_files(const std::filesystem::path& root, std::string_view folder) {
  // The root is judged by its direct files alone, whereas any other folder is searched to its full
  // depth.
  if (folder.empty()) return !local_root_files(root).empty();
  if (!settings::is_safe_relative(folder)) return false;
  // Both forms are searched because they can be two separate folders on disk; a first one without
  // real files does not settle the answer.
  for (const auto& candidate : detail::forms(folder)) {
    auto parent = open_parent(root, candidate);
    if (!parent) continue;
    auto dir = parent->dir.open_dir(parent->name);
    if (dir && holds_real_file(*dir)) return true;
  }
  return false;
}

// Gives the path itself for a real file and the files at any depth for a real folder. Whatever
// else local_kind reports, or a folder that cannot be opened, gives an empty list.
std::vector<std::string> local_files_under(const std::filesystem::path& root, std::string_view path) {
  if (path.empty()) return local_root_files(root);
  std::vector<std::string> out;
  switch (local_kind(root, path)) {
    case LocalKind::RealFile: out.emplace_back(path); break;
    case LocalKind::RealFolder: {
      auto parent = open_parent(root, path);
      if (!parent) break;
      auto found = existing_name(parent->dir, parent->name);
      if (!found) break;
      // Results start with the path as the caller wrote it, even if the folder is spelled in the
      // other normal form on disk.
      if (auto dir = parent->dir.open_dir(*found)) files_below(*dir, std::string(path), out);
      break;
    }
    default: break;
  }
  return out;
}

// The match is exact and case-sensitive; a type not in the list is reported as having no trash.
bool has_online_trash(std::string_view rclone_type) {
  static constexpr std::array<std::string_view, 8> with_trash{"box",    "mega",   "drive",   "pcloud",
                                                              "kdrive", "yandex", "dropbox", "onedrive"};
  return std::find(with_trash.begin(), with_trash.end(), rclone_type) != with_trash.end();
}

}  // namespace wrenharbor_core::ondemand
