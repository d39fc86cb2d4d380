#pragma once
// rclone bisync's work files: per pair of synced paths two listings of what the last run
// saw ("{session}.path1.lst" for this computer, "{session}.path2.lst" for the cloud), their
// "-old" and "-err" copies, and the lock file "{session}.lck" while a run is active.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::listings {

// A point in time: seconds since 1970-01-01 UTC and the nanoseconds within the second.
struct Time {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const Time&) const = default;
};

// The size and modification time that a listing records for one file.
struct Entry {
  std::uint64_t size = 0;
  Time time;
  bool operator==(const Entry&) const = default;
};

// The name under which bisync keeps the work files of a local folder and a remote text:
// "/Users/me/Sync/My Files" and "work:Docs/" give "Users_me_Sync_My_Files..work_Docs".
std::string session_name(const std::filesystem::path& local_dir, std::string_view remote);

// One file line as bisync writes it:
// "-        8 - - 2026-12-31T07:49:28.193384698+0000 \"Docs/one.txt\"". None for an empty
// path or a path with a character that the listing cannot hold (control characters,
// invisible formatting, line separators, private use).
std::optional<std::string> listing_line(std::uint64_t size, Time time, std::string_view path);

// An RFC 3339 time ("2026-12-31T07:49:28.193384698Z", "...+01:00"), or none.
std::optional<Time> parse_time(std::string_view text);

// The first usable line of the listing for the path (compared in normal form C).
std::optional<Entry> entry(const std::filesystem::path& listing, std::string_view path);

// The listing's whole text (a regular file, never through a link); none when it cannot be
// read.
std::optional<std::string> listing_text(const std::filesystem::path& listing);

// Calls `each` with the path (unescaped, as written) and the entry of every file line of a
// listing's text, in its order. False when a line that is not a comment cannot be
// understood; the lines before it were passed already.
bool for_each_file_entry(std::string_view text, const std::function<void(std::string_view, const Entry&)>& each);

// Appends the lines whose quoted paths the listing does not hold yet; the file is replaced
// atomically, and only when something was added. A missing listing is an error.
Result<void> add_lines(const std::filesystem::path& listing, const std::vector<std::string>& lines);

// True when an earlier run stopped before its end ("-err" listings) and one side has
// neither a listing nor its "-old" copy.
bool aborted(const std::filesystem::path& work_dir, std::string_view session);
// True when the session's lock file exists (also when that cannot be told).
bool locked(const std::filesystem::path& work_dir, std::string_view session);
// Deletes every work file of the session ("{session}.*").
void remove_listings(const std::filesystem::path& work_dir, std::string_view session);
// Moves the work files of the given sessions from an older work folder into `new_dir`,
// never over an existing file; removes the old folder (and its parent) when left empty.
// The number of files moved.
std::size_t move_old_listings(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir,
                              const std::vector<std::string>& sessions);

// The path of a session's lock file and its two listings.
std::filesystem::path lock_file(const std::filesystem::path& work_dir, std::string_view session);
std::filesystem::path listing_file(const std::filesystem::path& work_dir, std::string_view session,
                                   std::string_view side);
// The list of one side that bisync writes after listing both sides of a run and removes
// once it wrote the run's listings.
std::filesystem::path new_list_file(const std::filesystem::path& work_dir, std::string_view session,
                                    std::string_view side);

// What a lock file says about its owner.
struct Lock {
  // The "PID" member when it is a decimal process id (an optional "+", 1 to 2^31-1);
  // none for anything else, 0 included.
  std::optional<pid_t> pid;
};
// The lock file's content, or none when it cannot be read. Content that is not JSON, or
// whose "PID" is missing or not a process id, gives a lock without a PID. Content that is
// empty or not JSON is read once more after `lock_reread_delay`, as rclone may be writing
// it; the second reading counts.
inline constexpr std::chrono::milliseconds lock_reread_delay{100};
std::optional<Lock> read_lock(const std::filesystem::path& lock);
// True when a process with this id exists (kill with signal 0; also when it belongs to
// another user). Only ids of the positive range are asked about.
bool process_alive(pid_t pid);
// The compact JSON that releases a stale lock: the PID kept (or ""), no session, long expired.
std::string released_lock_text(std::optional<pid_t> pid);
// Replaces the lock file by that text (a plain write).
Result<void> release_lock(const std::filesystem::path& lock, std::optional<pid_t> pid);

// Removes from a listing every entry at or below `folder` (as rclone names it). A missing
// listing is left as it is; the file is rewritten only when an entry went.
Result<void> remove_folder(const std::filesystem::path& listing, std::string_view folder);

}  // namespace wrenharbor_core::listings
