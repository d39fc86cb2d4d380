#pragma once
// A local path as the pages show it: the home folder written "~".

#include <filesystem>
#include <string>

namespace wrenharbor::pages {

// "~/Wrenharbor/Work" for $HOME/Wrenharbor/Work (the home folder itself is "~/"); any other
// path, and every path while HOME is unset, as it is. Invalid UTF-8 is replaced for display.
std::string short_path(const std::filesystem::path& path);

}  // namespace wrenharbor::pages
