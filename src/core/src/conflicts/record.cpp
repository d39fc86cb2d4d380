// Conflict records: merging what a sync reports, and finding their versions on disk.
#include <sys/stat.h>

#include <cerrno>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::conflicts {

namespace fs = std::filesystem;
using settings::nfc;
using settings::nfd;

std::string_view side_name(Side side) { return side == Side::Here ? "here" : "online"; }

std::optional<Side> parse_side(std::string_view text) {
  if (text == "here") return Side::Here;
  if (text == "online") return Side::Online;
  return std::nullopt;
}

// Folds another report of the same conflict into this one and tells whether anything changed.
// Paths are matched in form C, so a copy reported once composed and once decomposed stays one
// entry, under the spelling recorded first.
bool Conflict::merge(const Conflict& other) {
  bool changed = false;
  for (const auto& incoming : other.copies) {
    const std::string key = nfc(incoming.path);
    // Looked up anew for each incoming copy, because the `push_back` below can move the elements
    // and leave an older pointer dangling.
    ConflictCopy* recorded = nullptr;
    for (auto& copy : copies) {
      if (nfc(copy.path) == key) {
        recorded = &copy;
        break;
      }
    }
    if (recorded == nullptr) {
      copies.push_back(incoming);
      // Only an unknown side is filled in; a side already recorded stays even when the new report
      // names the other one.
      changed = true;
    } else if (!recorded->from && incoming.from) {
      recorded->from = incoming.from;
      changed = true;
    }
  }
  return changed;
}

namespace {

// Form C, then form D when it differs.
std::vector<std::string> candidates(std::string_view relative) {
  std::vector<std::string> forms{nfc(relative)};
  std::string decomposed = nfd(relative);
  if (decomposed != forms.front()) forms.push_back(std::move(decomposed));
  return forms;
}

std::optional<std::chrono::system_clock::time_point> modified_of(const struct stat& status) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(status.st_mtim.tv_sec) +
                                                                        nanoseconds(status.st_mtim.tv_nsec)));
}

}  // namespace

std::optional<FoundFile> local_file(const fs::path& local_dir, std::string_view relative) {
  if (!settings::is_safe_relative(relative) || relative.ends_with(".wrenharbor")) return std::nullopt;
  for (const auto& form : candidates(relative)) {
    // A rejected form only moves on to the next one, since the file may exist under the other
    // spelling.
    if (settings::link_on_path(local_dir, form)) continue;
    struct stat status {};
    if (::lstat((local_dir / form).c_str(), &status) != 0) continue;
    // `lstat` does not follow a final link, so links fail this test just as folders do.
    if (!S_ISREG(status.st_mode)) continue;
    // The path returned is the form that was found on disk, which can differ from the bytes of
    // `relative`.
    return FoundFile{form, static_cast<std::uint64_t>(status.st_size), modified_of(status)};
  }
  return std::nullopt;
}

bool is_free(const fs::path& local_dir, std::string_view relative) {
  for (const auto& form : candidates(relative)) {
    struct stat status {};
    if (::lstat((local_dir / form).c_str(), &status) == 0) return false;
    // Only ENOENT proves a form absent. With another error, such as a folder that may not be
    // searched, the name counts as taken.
    if (errno != ENOENT) return false;
  }
  return true;
}

// Lists the original first, then the copies in recorded order, leaving out those no longer on
// disk. Each path keeps its recorded spelling.
std::vector<Version> Conflict::versions(const fs::path& local_dir) const {
  std::vector<Version> list;
  if (auto found = local_file(local_dir, path)) {
    std::optional<Side> from;
    // A single copy from Here means the original holds the Online version, and the reverse. With
    // two copies, or one of unknown side, the original's side stays empty.
    if (copies.size() == 1 && copies.front().from)
      from = *copies.front().from == Side::Here ? Side::Online : Side::Here;
    list.push_back(Version{path, found->modified, found->size, from});
  }
  for (const auto& copy : copies) {
    if (auto found = local_file(local_dir, copy.path))
      list.push_back(Version{copy.path, found->modified, found->size, copy.from});
  }
  return list;
}

}  // namespace wrenharbor_core::conflicts
