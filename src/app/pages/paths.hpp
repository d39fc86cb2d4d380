#pragma once
// A local path as the pages show it: the home folder written "~", in a small framed label.

#include <filesystem>
#include <string>

namespace wrenharbor::pages {

// The display text of a local path: "~" joined with the rest when the path lies in the home
// folder (compared by whole path components; the home folder itself is "~/"), else the path
// itself; invalid UTF-8 replaced. Without HOME, every path shows unchanged.
std::string short_path(const std::filesystem::path& path);

// `short_path` of the path in the monospace family at 11.5 in `text_secondary`, in a frame of
// `control` with corner radius 6; cut with an ellipsis to the scope's width.
void path_label(const std::filesystem::path& path);

}  // namespace wrenharbor::pages
