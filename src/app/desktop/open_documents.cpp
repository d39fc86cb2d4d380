// The queue of files handed over by the desktop, and the reading of their URLs.

#include "desktop/open_documents.hpp"

#include <atomic>
#include <mutex>
#include <optional>

namespace wrenharbor::open_documents {

namespace {

// Turns file URLs into local paths and keeps a process-wide queue of file requests. files_of()
// parses without touching shared state, while add(), take() and pending() reach the queue under
// one mutex, so they may run on different threads. The wish for a window is a separate atomic
// flag, read and cleared in one step, so several requests before a take count as one.
std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}
std::vector<FileRequest>& opened() {
  static std::vector<FileRequest> queue;
  return queue;
}
std::atomic<bool> window_asked = false;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" replaced by its byte; none when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "a%4" the "%" is at 1 and 1 + 2 equals the size, so it is
    // refused, while "%41" gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<fs::path> file_of(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!uri.starts_with(scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  // The host: empty (file:///path) or this computer by name.
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  // Removing nine characters from "localhost/" kept its slash as the start of the path; another
  // host name leaves no leading slash and is refused.
  if (!rest.starts_with('/')) return std::nullopt;
  auto decoded = percent_decoded(rest);
  if (!decoded) return std::nullopt;
  return fs::path(std::move(*decoded));
}

}  // namespace

std::vector<fs::path> files_of(const std::vector<std::string>& uris) {
  std::vector<fs::path> paths;
  for (const auto& uri : uris)
    if (auto path = file_of(uri)) paths.push_back(std::move(*path));
  return paths;
}

void add(FileAction action, const std::vector<fs::path>& paths) {
  std::lock_guard guard(lock());
  for (const auto& path : paths) opened().emplace_back(action, path);
}

std::vector<FileRequest> take() {
  std::lock_guard guard(lock());
  return std::exchange(opened(), {});
}

bool pending() {
  std::lock_guard guard(lock());
  return !opened().empty();
}

void request_window() { window_asked = true; }
bool take_window_request() { return window_asked.exchange(false); }

}  // namespace wrenharbor::open_documents
