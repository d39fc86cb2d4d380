// Finding rclone, its default configuration file, and the private files of the engine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::rclone {

namespace fs = std::filesystem;
using i18n::t;
using i18n::tf;

namespace {

// Locates the rclone program, asks it where its configuration lies, cuts the section of one remote
// out of configuration text, and restricts or writes files that only their owner may read. The
// functions share no state. Failures come back as an error or an empty optional, so callers must
// check each result.
std::string os_error(int code) { return std::strerror(code); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// A configured path is returned unchecked, so a wrong one shows up only when the program is
// started.
Result<fs::path> find_binary(const std::string& rclone_path, const std::optional<fs::path>& fallback) {
  if (!rclone_path.empty()) return fs::path(rclone_path);
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error(ec.message()).context(std::string(t("cannot find the Wrenharbor binary"))));
  fs::path folder = self.parent_path();
  if (folder.empty()) return fail(std::string(t("the Wrenharbor binary has no folder")));
  // For a binary in /opt/app/bin these are /opt/app/bin/rclone and
  // /opt/app/bin/../Resources/rclone. The first regular file wins, and the fallback is tried last.
  std::vector<fs::path> candidates = {folder / "rclone", folder / ".." / "Resources" / "rclone"};
  if (fallback) candidates.push_back(*fallback);
  for (const auto& candidate : candidates) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return fail(tf("the bundled rclone is missing. Expected it at {file}", {{"file", candidates.front().string()}}));
}

std::optional<fs::path> default_config_file(const fs::path& program) {
  // The one rclone variable kept: the user's own choice of configuration file is where
  // their remotes are.
  EnvPairs keep;
  if (const char* config = std::getenv("RCLONE_CONFIG"); config && *config) keep.emplace_back("RCLONE_CONFIG", config);
  auto out = run_capture(program, {"config", "file"}, child_environment(keep));
  if (!out) return std::nullopt;
  std::string_view text(*out);
  std::optional<std::string_view> last;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    line = trim(line);
    // rclone prints a sentence before the path, so the last line that is not blank is the one
    // wanted. The empty piece after the final newline is skipped here too.
    if (!line.empty()) last = line;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!last) return std::nullopt;
  return fs::path(std::string(*last));
}

// Returns the trimmed header and the lines up to the next header, each ending in a newline. With
// the name "a", the text "[a]", "type = s3", "[b]" gives "[a]" and "type = s3". If a header occurs
// twice, the first section is used.
std::optional<std::string> config_section(std::string_view text, std::string_view name) {
  if (text.starts_with("# Encrypted rclone configuration File")) return std::nullopt;
  std::string header = "[" + std::string(name) + "]";
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Files with CRLF line ends would otherwise carry the carriage return into the section.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t at = 0;
  while (at < lines.size() && trim(lines[at]) != header) ++at;
  if (at == lines.size()) return std::nullopt;
  std::string section = std::string(trim(lines[at])) + "\n";
  for (++at; at < lines.size(); ++at) {
    std::string_view line = lines[at];
    std::string_view lead = line;
    while (!lead.empty() && is_space(lead.front())) lead.remove_prefix(1);
    if (lead.starts_with('[')) break;
    section += line;
    section += '\n';
  }
  return section;
}

Result<void> make_private(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // A file that does not exist yet has nothing to restrict, so this counts as success.
    if (errno == ENOENT) return {};
    return fail(os_error(errno));
  }
  if ((status.st_mode & 0077) == 0) return {};
  // The mask keeps the owner's bits and clears the rest: 0644 becomes 0600, and 0755 becomes 0700.
  if (::chmod(path.c_str(), status.st_mode & 0700) != 0) return fail(os_error(errno));
  return {};
}

Result<void> write_private(const fs::path& path, std::string_view bytes) {
  // The files written here are the application's own and never links. Opening a named pipe
  // would wait for a reader, and bytes written into a link to a device would be gone while
  // the write counts as done (a key lost as soon as it was made).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return fail(os_error(errno));
  struct stat status {};
  // Checking the open descriptor rather than the path makes sure that the answer is about the very
  // file being written.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The code is saved first because close may overwrite errno.
      int code = errno;
      ::close(fd);
      return fail(os_error(code));
    }
    // One write may take fewer bytes than asked, so the loop goes on from the count reached.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides too.
  if (::close(fd) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace wrenharbor_core::rclone
