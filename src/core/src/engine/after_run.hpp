#pragma once
// The account folder as a good run left it, found with one walk per run instead of two.
#include <optional>

#include "wrenharbor_core/engine.hpp"

namespace wrenharbor_core::engine {

// The file's stamp; none when it is not there.
std::optional<FileStamp> stamp_of(const fs::path& file);

// The account's folder after the run that started with `before`, and what the run changed
// in it: `before` with every file read again that rclone's new listing of this computer's
// side tells apart from it, since all the run wrote or deleted here shows there; files no
// listing names (left out by rclone's rules) are read again too. Only those files can differ
// from `before`. A whole walk when the listing cannot be trusted to be this run's (it is
// older than `job_started`) or cannot be read.
AfterRun folder_after_run(const settings::Account& account, snapshot::Snapshot before, Clock::time_point job_started);

}  // namespace wrenharbor_core::engine
