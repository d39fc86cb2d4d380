#pragma once
// The accounts the idle benchmarks start from: synced folders that stay unchanged while the
// program measures what doing nothing costs.

#include <cstddef>
#include <filesystem>

namespace wrenharbor_testing {

// Makes `count` OneDrive accounts "a1", "a2", … under `root`: each syncs root/local/<id>
// (200 small files in its pinned folder "Docs") with a `type = local` remote whose folder is
// root/cloud/<id>. Writes root/config/wrenharbor/settings.toml (updates not checked) and the
// rclone.conf beside it.
void write_idle_accounts(const std::filesystem::path& root, std::size_t count);

}  // namespace wrenharbor_testing
