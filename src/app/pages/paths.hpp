#pragma once
// A local path in a small framed label, the home folder written "~" (`short_path`).

#include <filesystem>

#include "pages/short_path.hpp"

namespace wrenharbor::pages {

// `short_path` of the path in the monospace family at 11.5 in `text_secondary`, in a frame of
// `control` with corner radius 6; cut with an ellipsis to the scope's width.
void path_label(const std::filesystem::path& path);

}  // namespace wrenharbor::pages
