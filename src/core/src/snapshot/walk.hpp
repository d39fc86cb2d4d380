#pragma once
// The walk of an account folder behind `Snapshot::take`.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::snapshot::detail {

// Which files the walk records. `folder` is asked once per folder with its relative path
// ("" for the top) and says whether any file in it can be recorded; `file` is then asked
// for each regular file in such a folder, with the folder's relative path and its name.
struct Choice {
  std::function<bool(std::string_view folder)> folder;
  std::function<bool(std::string_view folder, std::string_view name)> file;
  // Both may be called from several threads at once.
  bool threads = false;
};

// Walks `local_dir` depth first and adds the regular files it chooses to `out.files`, in
// the order a walk on one thread would add them (the last of two entries that read as the
// same path wins, as there).
void walk(const std::filesystem::path& local_dir, const Choice& choice, Snapshot& out);

// Opens a folder below `top` ("" is `top` itself) as the walk enters it: one component at a
// time, never through a link. -1 when the walk could not enter it.
int open_below(int top, std::string_view folder);

// The size and time of the regular file `name` in the open folder, read as the walk reads
// them; none when it is no regular file or cannot be read.
std::optional<FileEntry> read_file(int folder, const char* name);

}  // namespace wrenharbor_core::snapshot::detail
