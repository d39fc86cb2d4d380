#pragma once
// The watch over the rclone child of a browser sign-in: rclone runs its own browser
// (OAuth) flow in a short-lived process on the engine's configuration file, and a worker
// thread watches it, reads its output for error blocks, and stops it on cancel, after a
// time limit, or when rclone is stuck on an error.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/channel.hpp"

namespace wrenharbor_core::signin {

// The longest a browser sign-in may take.
inline constexpr std::chrono::seconds browser_limit{900};

// Watches the started child until it ends or is stopped. `output` is the read end of a pipe
// from the child's standard output (-1 when there is none); the watch takes it over. None
// means the child finished well; otherwise the text the user sees. The child is reaped.
// `log_start` is the log's size before the child started: rclone writes a refusal of its
// command line ("Fatal error: ...") only to the log, where the watch finds it.
std::optional<std::string> wait_for_sign_in(pid_t child, int output, std::chrono::seconds limit,
                                            const std::atomic<bool>& cancel, const std::filesystem::path& log_file,
                                            std::optional<std::uintmax_t> log_start = std::nullopt);

// The size of a file, 0 when it cannot be read.
std::uintmax_t file_size_or_zero(const std::filesystem::path& file);

// The text after the last "Fatal error: " that the log holds after `offset`, or none.
std::optional<std::string> fatal_error(const std::filesystem::path& log_file, std::uintmax_t offset);

// At most this many blocks wait unread; later ones are dropped until the watch reads.
inline constexpr std::size_t max_unread_blocks = 256;

// Reads the output line by line and sends each block of consecutive non-empty lines,
// joined with "\n"; ends with the output (or when the receiver has gone). Closes `output`.
// `unread`, when given, counts the blocks sent and not yet taken (the reader adds, the
// watch subtracts), so that a child flooding its output cannot fill the memory.
void config_errors(int output, const engine::Sender<std::string>& blocks,
                   std::shared_ptr<std::atomic<std::size_t>> unread = nullptr);

// Logs the block as an "ERROR" and gives the user's message about it.
std::string config_error(std::string_view block, const std::filesystem::path& log_file);

// The block's first line, without rclone's " returned body:" part, trimmed, at most 200
// characters (then followed by "…").
std::string short_error(std::string_view text);

// Appends "2026/12/31 12:00:00 ERROR : Wrenharbor: {description} an rclone config error:\n
// {block}\n" to the log; nothing when it cannot be opened.
void log_config_error(const std::filesystem::path& log_file, std::string_view level, std::string_view description,
                      std::string_view block);

}  // namespace wrenharbor_core::signin
