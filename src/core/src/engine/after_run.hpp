#pragma once
// The account folder as a good run left it, found with one walk per run instead of two.
#include "wrenharbor_core/engine.hpp"

namespace wrenharbor_core::engine {

// The snapshot of the account's folder after the run that started with `before`: `before`
// with every file read again that rclone's new listing of this computer's side tells apart
// from it, since all the run wrote or deleted here shows there; files no listing names (left
// out by rclone's rules) are read again too. A whole walk when the listing cannot be trusted
// to be this run's or cannot be read.
snapshot::Snapshot folder_after_run(const settings::Account& account, const snapshot::Snapshot& before,
                                    const RunningSync& running);

}  // namespace wrenharbor_core::engine
