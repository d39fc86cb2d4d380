// Keeping one version of a conflicting file.

#include <algorithm>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::conflicts {

namespace {

std::unexpected<Error> version_gone() {
  return fail(std::string(i18n::t("This version is not on this computer any more.")));
}

std::unexpected<Error> original_name_taken() {
  return fail(std::string(i18n::t("A file with the original name is on this computer. Move it, then try again.")));
}

std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Finds the kept version before touching anything, moves the others to the Trash, then gives the
// kept one the original name. A failure in a later step does not bring back files already in the
// Trash.
Result<void> resolve(const std::filesystem::path& local_dir, const Conflict& conflict, std::string_view keep,
                     const TrashFn& trash) {
  const std::string kept_nfc = settings::nfc(keep);
  auto versions = conflict.versions(local_dir);
  auto kept = std::find_if(versions.begin(), versions.end(),
                           [&](const Version& v) { return settings::nfc(v.path) == kept_nfc; });
  if (kept == versions.end() || !settings::is_safe_relative(conflict.path)) return version_gone();
  // Looked up again for the spelling on disk, which the rename needs; the version carries only the
  // recorded one.
  auto kept_file = local_file(local_dir, kept->path);
  if (!kept_file) return version_gone();

  for (const auto& version : versions) {
    // Compared in form C, so the kept file is not moved to the Trash through another spelling of
    // its own name.
    if (settings::nfc(version.path) == kept_nfc) continue;
    auto found = local_file(local_dir, version.path);
    if (!found) continue;  // vanished meanwhile
    if (auto moved = trash(local_dir / found->path); !moved) return moved;
  }

  // When the original itself is kept, it already has its name and no rename follows.
  if (kept_nfc == settings::nfc(conflict.path)) return {};
  // The loop above handles regular files only, so a folder or link with the original name is still
  // there and stops the rename.
  if (!is_free(local_dir, conflict.path)) return original_name_taken();

  // The kept copy takes the original's name in the folder it was found in; the rename
  // goes through the folder's handle and never replaces an item that appeared meanwhile.
  auto parent = ondemand::open_parent(local_dir, kept_file->path);
  if (!parent) return fail(parent.error().message());
  // With "docs/a.txt" as the conflict's path, only "a.txt" is used, as the rename stays within the
  // kept copy's folder.
  const std::string new_name(last_component(conflict.path));
  if (ondemand::existing_name(parent->dir, new_name)) return original_name_taken();
  if (auto renamed = parent->dir.rename_noreplace(parent->name, new_name); !renamed) {
    // Another program can create the name after the checks above; the user then gets the same
    // message as for a name found taken earlier.
    if (renamed.error().already_exists()) return original_name_taken();
    return fail(renamed.error().message());
  }
  return {};
}

}  // namespace wrenharbor_core::conflicts
