// Placeholder files on disk: names, lookups in both normal forms, and the elementary
// operations that make and remove placeholders without ever touching real content.

#include "forms.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::ondemand {

using dirfd::Dir;
using dirfd::Type;

namespace {

std::unexpected<FileError> unsafe(std::string_view path) {
  return std::unexpected(FileError::invalid_input("the path is not safe: \"" + std::string(path) + "\""));
}

std::unexpected<FileError> taken(std::string_view name) {
  return std::unexpected(
      FileError::already_exists("\"" + std::string(name) + "\" is taken by an item that stays as it is"));
}

// Both tests count: a single byte of content protects a file, and anything but a regular file
// fails the test whatever size it reports.
bool is_empty_file(const dirfd::Status& status) { return status.type == Type::File && status.size == 0; }

// Removes the file `name` of `dir` while it is an empty regular file.
FileStatus remove_if_empty(const Dir& dir, const std::string& name) {
  auto status = dir.stat(name);
  if (!status) return std::unexpected(status.error());
  if (!is_empty_file(*status)) return taken(name);
  return dir.unlink(name);
}

// Depth first: deletes the empty placeholders in the folder `name` of `parent` and below,
// then the folder itself when that left it empty.
FileStatus clean(const Dir& parent, const std::string& name) {
  auto dir = parent.open_dir(name);
  if (!dir) return std::unexpected(dir.error());
  auto entries = dir->entries();
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    // One unreadable entry ends the whole cleaning with its error; placeholders deleted up to then
    // stay deleted.
    if (entry.error != 0) return std::unexpected(FileError::system(entry.error));
    // An item with an undecodable name is left alone, so the folder that holds it stays as well.
    if (!detail::valid_utf8(entry.name)) continue;
    // The listing gives name and type, but emptiness needs a stat. A file with the suffix that has
    // content is kept, and types other than file and folder match neither branch.
    if (entry.type == Type::File && has_placeholder_suffix(entry.name)) {
      auto status = dir->stat(entry.name);
      if (!status) return std::unexpected(status.error());
      if (is_empty_file(*status)) {
        if (auto removed = dir->unlink(entry.name); !removed) return removed;
      }
    } else if (entry.type == Type::Folder) {
      if (auto cleaned = clean(*dir, entry.name); !cleaned) return cleaned;
    }
  }
  *dir = Dir();
  (void)parent.rmdir(name);  // a folder that still holds something stays
  // Success means that no step before the final rmdir failed, not that the folder is gone.
  return {};
}

// Path components the usual way: repeated "/" count once, "." is dropped, ".." stays. A
// leading "/" is a component of its own, so that a relative path never matches an absolute one.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t at = 0;
  // The bound is `<=` so that the last part is handled like the others; `at` then becomes size + 1
  // and ends the loop. "/a//./b" gives "/", "a", "b": the empty parts and the "." fall out below.
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") out.push_back(detail::lossy_utf8(part));
    at = slash + 1;
  }
  return out;
}

}  // namespace

namespace detail {

// Can be repeated: an empty placeholder that is already there, in either normal form, counts as
// success. A placeholder name held by anything else gives an error and leaves that item untouched.
FileStatus make_placeholder_in(const Dir& dir, const std::string& name) {
  // A file under the item's own name (a finished download, say) is the item itself: no
  // placeholder is ever made beside it.
  if (auto item = existing_name(dir, name)) {
    // Only a regular file blocks the placeholder. A folder under the item's name does not.
    if (auto status = dir.stat(*item); status && status->type == Type::File) return taken(*item);
  }
  std::string placeholder = name + std::string(placeholder_suffix);
  if (auto found = existing_name(dir, placeholder)) {
    auto status = dir.stat(*found);
    if (!status) return std::unexpected(status.error());
    if (is_empty_file(*status)) return {};
    return taken(*found);
  }
  return dir.create(placeholder, 0666);
}

// `name` is the item's name without the suffix. No placeholder means nothing to do and is a
// success; a file with content under the placeholder name is refused by `remove_if_empty`.
FileStatus remove_placeholder_in(const Dir& dir, const std::string& name) {
  auto found = existing_name(dir, name + std::string(placeholder_suffix));
  if (!found) return {};
  return remove_if_empty(dir, *found);
}

}  // namespace detail

bool has_placeholder_suffix(std::string_view name) { return name.ends_with(placeholder_suffix); }

// Walks from the root one folder at a time and returns the handle of the last folder with the
// final name. The final name itself is not looked up, so callers can use this for items that do
// not exist yet. Missing folders are reported, not created.
FileResult<Parent> open_parent(const std::filesystem::path& root, std::string_view relative) {
  if (!settings::is_safe_relative(relative)) return unsafe(relative);
  auto dir = Dir::open(root);
  if (!dir) return std::unexpected(dir.error());
  std::size_t at = 0;
  // For "a/b/c.txt" this opens "a", then "b" from the handle of "a", and leaves `at` at 4, where
  // "c.txt" starts. A path without "/" skips the loop and stays in the root.
  for (auto slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', at)) {
    auto next = dir->open_dir(std::string(relative.substr(at, slash - at)));
    if (!next) return std::unexpected(next.error());
    *dir = std::move(*next);
    at = slash + 1;
  }
  return Parent{std::move(*dir), std::string(relative.substr(at))};
}

// Returns the spelling for which the stat succeeded, which may differ from `name` in its normal
// form. Later operations must use the returned spelling, or they could miss the file.
std::optional<std::string> existing_name(const Dir& dir, std::string_view name) {
  for (auto& form : detail::forms(name)) {
    if (dir.stat(form)) return std::move(form);
  }
  return std::nullopt;
}

// `Missing` is a firm answer: it is given only when each form of the path came back "not found".
// An unsafe path or another error gives `OtherKind`, so that callers do not take an unreadable
// item for a deleted one.
LocalKind local_kind(const std::filesystem::path& root, std::string_view relative) {
  if (!settings::is_safe_relative(relative)) return LocalKind::OtherKind;
  for (const auto& candidate : detail::forms(relative)) {
    // Through handles: a link on the way makes the open fail instead of being followed.
    auto parent = open_parent(root, candidate);
    if (!parent) {
      // The folders above may be spelled in the other form, so the next candidate gets its turn.
      if (parent.error().not_found()) continue;
      return LocalKind::OtherKind;
    }
    auto status = parent->dir.stat(parent->name);
    if (!status) {
      if (status.error().not_found()) continue;
      return LocalKind::OtherKind;
    }
    switch (status->type) {
      case Type::Folder: return LocalKind::RealFolder;
      case Type::File:
        // A placeholder needs both the suffix and size 0. An empty "a.txt" is a real file, and so
        // is a file with the suffix that has content.
        return status->size == 0 && has_placeholder_suffix(candidate) ? LocalKind::PlaceholderFile
                                                                      : LocalKind::RealFile;
      default: return LocalKind::OtherKind;
    }
  }
  return LocalKind::Missing;
}

// `item` comes without the suffix, and its parent folder must exist already.
FileStatus make_placeholder(const std::filesystem::path& root, std::string_view item) {
  auto parent = open_parent(root, item);
  if (!parent) return std::unexpected(parent.error());
  return detail::make_placeholder_in(parent->dir, parent->name);
}

// When the parent folder is gone, the placeholder is gone with it, which is the wanted result.
FileStatus remove_placeholder(const std::filesystem::path& root, std::string_view item) {
  auto parent = open_parent(root, item);
  if (!parent) {
    if (parent.error().not_found()) return {};
    return std::unexpected(parent.error());
  }
  return detail::remove_placeholder_in(parent->dir, parent->name);
}

// Takes the path literally, with no suffix added, and unlike `remove_placeholder` treats a missing
// file or parent as an error.
FileStatus remove_empty_file(const std::filesystem::path& root, std::string_view path) {
  auto parent = open_parent(root, path);
  if (!parent) return std::unexpected(parent.error());
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return std::unexpected(FileError::not_found("\"" + std::string(path) + "\" does not exist"));
  return remove_if_empty(parent->dir, *found);
}

// A missing path, or one that is not a folder, is a success with nothing done. Otherwise the
// folder itself goes too when it ends up empty.
FileStatus remove_placeholders_under(const std::filesystem::path& root, std::string_view folder) {
  auto parent = open_parent(root, folder);
  if (!parent) {
    if (parent.error().not_found()) return {};
    return std::unexpected(parent.error());
  }
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return {};
  auto status = parent->dir.stat(*found);
  if (!status) return std::unexpected(status.error());
  if (status->type != Type::Folder) return {};
  return clean(parent->dir, *found);
}

// Makes one level only. A folder that exists in either normal form is accepted, so no twin with
// the same visible name appears beside it.
FileStatus make_folder(const std::filesystem::path& root, std::string_view folder) {
  auto parent = open_parent(root, folder);
  if (!parent) return std::unexpected(parent.error());
  auto found = existing_name(parent->dir, parent->name);
  if (!found) return parent->dir.mkdir(parent->name, 0777);
  auto status = parent->dir.stat(*found);
  if (!status) return std::unexpected(status.error());
  if (status->type == Type::Folder) return {};
  return taken(*found);
}

// Works on the text of the two paths without asking the disk. The root is compared in form C, but
// the result keeps the spelling of `absolute`. With root "/home/u/Cloud",
// "/home/u/Cloud//a/./b.txt" gives "a/b.txt".
std::optional<std::string> relative(const std::filesystem::path& root, const std::filesystem::path& absolute) {
  auto base = components(root.native());
  for (auto& part : base) part = settings::nfc(part);
  auto parts = components(absolute.native());
  // The root itself has no relative path, hence `<=`.
  if (parts.size() <= base.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (settings::nfc(parts[i]) != base[i]) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = base.size(); i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  // ".." parts survive `components`, so the joined result needs its own check.
  if (!settings::is_safe_relative(out)) return std::nullopt;
  return out;
}

// "a/b.txt" becomes "a/.b.txt.partial" plus the placeholder suffix, in the same folder. The suffix
// comes last so that the first rule of `OnDemand::exclude_rules` covers partial files too.
std::string partial_path(std::string_view item) {
  auto slash = item.rfind('/');
  std::string_view name = slash == std::string_view::npos ? item : item.substr(slash + 1);
  std::string partial = "." + std::string(name) + ".partial" + std::string(placeholder_suffix);
  if (slash == std::string_view::npos || slash == 0) return partial;
  return std::string(item.substr(0, slash)) + "/" + partial;
}

Result<std::string> placeholder_item(const std::filesystem::path& root, const std::filesystem::path& absolute) {
  auto rel = ondemand::relative(root, absolute);
  // The cheap name tests come first; the disk is asked only for a path inside the root that ends
  // in the suffix.
  if (rel && has_placeholder_suffix(*rel) && local_kind(root, *rel) == LocalKind::PlaceholderFile) {
    std::string item = rel->substr(0, rel->size() - placeholder_suffix.size());
    // ".wrenharbor" alone, or "a/.wrenharbor", names no item.
    if (settings::is_safe_relative(item)) return item;
  }
  return fail(std::string(i18n::t("this is not a placeholder of Wrenharbor")));
}

}  // namespace wrenharbor_core::ondemand
