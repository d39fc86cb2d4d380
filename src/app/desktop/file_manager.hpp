#pragma once
// The name of the desktop's file manager, for texts that tell where a folder opens.

#include <string>

namespace wrenharbor::desktop {

// The `Name` of the desktop entry that `xdg-mime query default inode/directory` names ("Files",
// "Dolphin"), looked up once on a thread of its own; until it is known, and when there is none,
// t("the file manager"). Never waits: safe to call in every frame.
std::string file_manager_name();

}  // namespace wrenharbor::desktop
