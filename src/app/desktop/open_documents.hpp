#pragma once
// Files the desktop hands to the running program while it runs: placeholders opened in the
// file manager and its "Free up space" / "Download" actions, received over D-Bus
// (org.freedesktop.Application), kept in one process-wide queue and emptied by the controller
// every frame, which sends them to the engine. The desktop's "Activate" (the launcher) asks
// for the window, through the same module.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/instance.hpp"

namespace wrenharbor::open_documents {

namespace fs = std::filesystem;
using instance::FileAction;
using instance::FileRequest;

// The local paths of file URLs: "file://" with an empty host or "localhost", percent-decoded.
// A URL of another kind, or whose "%" is not followed by two hexadecimal digits, is skipped
// alone; the others keep their order. The decoded bytes are the path as they stand.
std::vector<fs::path> files_of(const std::vector<std::string>& uris);

// Appends one pair per path, in order. Any thread.
void add(FileAction action, const std::vector<fs::path>& paths);
// The whole queue, leaving it empty.
std::vector<FileRequest> take();
// Whether at least one pair waits.
bool pending();

// The desktop asked for the window (the launcher's Activate); taken once.
void request_window();
bool take_window_request();

}  // namespace wrenharbor::open_documents
