#pragma once
// Moving files and folders to the user's Trash (the freedesktop.org Trash: the home Trash
// in $XDG_DATA_HOME/Trash, or the Trash at the top of another file system).

#include <filesystem>

#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::engine {

// Moves the file or folder (a final link is moved as the link) to the Trash, making the
// Trash folders when they do not exist yet. The error carries the system's text.
Result<void> move_to_trash(const std::filesystem::path& path);

}  // namespace wrenharbor_core::engine
