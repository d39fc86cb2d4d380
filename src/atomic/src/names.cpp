// Temporary names of saves, and the sweep that finds them again after a crash.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include "internal.hpp"

namespace vetra_atomic {

namespace {

constexpr std::string_view kSuffix = ".vetra_tmp";
// Bounds the part taken from the file name. The longest result is 1 + 128 + 1 + 10 + 1 + 20 + 10 =
// 171 bytes, counting ten digits for the process id and twenty for the counter.
constexpr size_t kMaxNameBytes = 128;

// Shared by all threads of the process; together with the process id it keeps the names of
// concurrent saves apart.
std::atomic<std::uint64_t> counter{0};

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one; in
// that case *bad is how many bytes form the invalid piece to replace (at least 1).
size_t utf8_sequence(std::string_view s, size_t i, size_t* bad) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of one-byte characters.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // The second byte has a narrower range after some first bytes: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  size_t j = i + 1;
  for (size_t k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) break;
    auto c = static_cast<unsigned char>(s[j]);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  // For E2 82 41 the loop stops at 41, so *bad is 2: both bytes become one replacement character
  // and 41 is read afresh.
  if (j - i == len) return len;
  *bad = j - i;  // the longest start of a valid sequence counts as one bad piece
  return 0;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0;
    size_t n = utf8_sequence(s, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0;
    size_t n = utf8_sequence(s, i, &bad);
    if (n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

// Digits only, no leading zero unless the whole text is "0", and fits T.
template <typename T>
bool parse_number(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // std::to_string writes no leading zeros, so a name with 007 did not come from temp_name.
  if (s.size() > 1 && s[0] == '0') return false;
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports overflow, so 4294967296 is refused as a 32-bit process id although it is
  // all digits.
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Reverses temp_name strictly, since a match may be deleted. For .a.txt.812-3.vetra_tmp the body
// is a.txt.812-3, the last dot is at 5, and 812 and 3 are checked as numbers.
bool is_temp_name(std::string_view name) {
  if (!valid_utf8(name)) return false;
  // The length test also keeps the subtraction on the next line from wrapping around.
  if (name.size() < 1 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return false;
  std::string_view body = name.substr(1, name.size() - 1 - kSuffix.size());
  // The last dot is the right one, because the saved file's own name may contain dots and the
  // numbers cannot.
  size_t dot = body.rfind('.');
  if (dot == std::string_view::npos || dot > kMaxNameBytes) return false;
  std::string_view rest = body.substr(dot + 1);
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  return parse_number<std::uint32_t>(rest.substr(0, dash)) && parse_number<std::uint64_t>(rest.substr(dash + 1));
}

}  // namespace

std::string temp_name(const std::filesystem::path& file_name) {
  // Converted before the cut because a replacement character takes three bytes and can lengthen
  // the name; is_temp_name accepts valid UTF-8 only.
  std::string name = lossy_utf8(file_name.native());
  if (name.size() > kMaxNameBytes) {
    // Steps back to the start of a character: if a two-byte one fills bytes 127 and 128, the cut
    // moves to 127 and drops it whole.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  std::uint64_t n = counter.fetch_add(1);
  return "." + name + "." + std::to_string(static_cast<std::uint32_t>(::getpid())) + "-" + std::to_string(n) +
         std::string(kSuffix);
}

std::expected<std::size_t, IoError> sweep_temp_files(const std::filesystem::path& dir, Age min_age) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    IoError e = IoError::from_errno(errno);
    return detail::fail_msg(e.kind(), "cannot read " + detail::show(dir) + ": " + e.message());
  }
  int dfd = ::dirfd(d);
  std::size_t removed = 0;
  while (struct dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (!is_temp_name(name)) continue;
    struct stat st;
    // Links are not followed, so a link, folder or other non-regular entry with a matching name is
    // left alone.
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const struct timespec m = st.st_mtim;
    // A time in the future would wrap the unsigned age below into a huge one and get the file
    // removed.
    if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec > now.tv_nsec)) continue;
    std::uint64_t secs = static_cast<std::uint64_t>(now.tv_sec - m.tv_sec);
    long nanos = now.tv_nsec - m.tv_nsec;
    // Borrows a second: now 100.2 s and a file time of 97.9 s give 3 s and -0.7 s, which becomes 2
    // s and 0.3 s.
    if (nanos < 0) {
      nanos += 1000000000L;
      --secs;
    }
    // An age equal to min_age is old enough. Age is the only sign used that a save is over; the
    // process id in the name is not looked up.
    if (secs < min_age.seconds || (secs == min_age.seconds && static_cast<std::uint64_t>(nanos) < min_age.nanoseconds))
      continue;
    // A file that cannot be removed is left uncounted and does not stop the sweep.
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace vetra_atomic
