#pragma once
// The walk of an account folder behind `Snapshot::take`.
#include <filesystem>
#include <functional>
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

}  // namespace wrenharbor_core::snapshot::detail
