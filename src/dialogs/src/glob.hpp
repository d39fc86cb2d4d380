#pragma once
// The file-name pattern that GTK matches for one extension.

#include <string>
#include <string_view>

namespace vetra_dialogs {

// "*" stays "*" (any file); any other extension becomes "*.ext" with each ASCII letter as a
// [xX] pair, since GTK matches patterns with case and extensions match without, and with the
// pattern characters of the extension taken literally.
std::string extension_glob(std::string_view extension);

}  // namespace vetra_dialogs
