// bisync's work files: session names, listing lines, lock files.

#include "wrenharbor_core/listings.hpp"

#include <signal.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/read_file.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::listings {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 character at `at`; none (and `at` past the bad bytes) for an invalid
// sequence.
std::optional<char32_t> decode(std::string_view text, size_t& at) {
  // U8_NEXT moves the index forward by at least one byte even on bad input, which is what lets the
  // loops over this function end. It reports an ill-formed sequence as a negative value.
  int32_t index = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
  at = static_cast<size_t>(index);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

// Invalid UTF-8 bytes become U+FFFD.
std::string lossy_utf8(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = at;
    if (decode(text, at)) {
      // A valid character is copied as its original bytes, so text that is already valid UTF-8
      // comes out unchanged.
      out.append(text.substr(start, at - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string session_part(std::string_view text) {
  while (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  // Separators at both ends are gone by now, those inside become underscores: "/data/My Docs/"
  // gives "data_My_Docs" and "drive:Work" gives "drive_Work".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': case '\n': case '\f': case '\r': case ' ': case '*': case '/': case ':': case '?': case '\\':
        out += '_';
        break;
      default:
        out += c;
    }
  }
  auto open = out.find('{');
  auto close = out.find('}');
  // Cuts from the first '{' to the first '}', both included: "drive{ab12}_Work" becomes
  // "drive_Work". Nothing is cut when a brace is missing or the closing one comes first.
  if (open != std::string::npos && close != std::string::npos && close > open) out.erase(open, close - open + 1);
  return out;
}

// Tells which characters keep a path out of a listing line: controls, white space other than the
// plain space, invisible and direction marks, and private use characters. One of them is enough
// for listing_line() to refuse the whole path.
bool unlistable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The plain space is the one white space character that passes; a no-break space (U+00A0) or an
  // ideographic space (U+3000) does not.
  if (c >= 0x85 && c != U' ' && u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
  if (c == 0xAD || c == 0xFEFF) return true;
  // This range includes U+FFFD, so a name that already holds the replacement character is refused
  // too.
  if (c >= 0xFFF0 && c <= 0xFFFF) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  return false;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years as well, so that yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 era is 5 and doe is 0, which gives 5 * 146097 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365; otherwise the last days of long
  // spans would fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March = 0, so 10 and 11 are January and February, and the next line
  // moves these two into the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Holds for values below 100 only; a larger one would give a character beyond '9'.
std::string two(unsigned v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); }

// rclone writes its work files itself and never as links; a listing grows with the
// account, a lock file is a few hundred bytes.
dirfd::FileResult<std::string> read_listing(const fs::path& file) {
  return files::read_regular(file, files::large_file_cap, files::Links::Refuse);
}

std::optional<std::string> read_lock_text(const fs::path& file) {
  auto text = files::read_regular(file, files::small_file_cap, files::Links::Refuse);
  // The reason is dropped: a missing lock file and an unreadable one look the same to read_lock().
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The lines are views into text, which must outlive them. A final newline adds no empty line, but
// empty lines in between are kept: "a\n\nb\n" gives "a", "" and "b". A '\r' stays on its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The unescaped path of a listing line, or none when the escapes are broken.
std::optional<std::string> unescape(std::string_view quoted) {
  // Most names hold neither a quote nor a backslash.
  if (quoted.find_first_of("\"\\") == std::string_view::npos) return std::string(quoted);
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    // The caller has already cut off the enclosing quotes, so a bare quote in here means a broken
    // line.
    if (c == '"') return std::nullopt;
    if (c == '\\') {
      if (i + 1 >= quoted.size()) return std::nullopt;
      char next = quoted[i + 1];
      // Just two escapes exist, matching what listing_line() writes: a doubled backslash and a
      // backslash before a quote.
      if (next != '\\' && next != '"') return std::nullopt;
      out += next;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap unnoticed. With value
    // 1844674407370955161 a next digit 5 still fits and gives the largest 64-bit number, while 6
    // is turned down.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads the part before the quoted name, such as "- 12 - - 2024-05-01T10:00:00.000000000+0200".
// The first field must be "-", which marks a file; the third and fourth are counted but not looked
// at.
std::optional<Entry> parse_fields(std::string_view head) {
  // Read for every line of a listing: the fields are kept in place, nothing is allocated.
  std::array<std::string_view, 5> fields;
  size_t count = 0;
  size_t at = 0;
  while (at < head.size()) {
    while (at < head.size() && is_ws(head[at])) ++at;
    size_t start = at;
    while (at < head.size() && !is_ws(head[at])) ++at;
    if (at == start) continue;
    // A sixth field makes the line invalid; the check also keeps the write below inside the array.
    if (count == fields.size()) return std::nullopt;
    fields[count++] = head.substr(start, at - start);
  }
  if (count != 5 || fields[0] != "-") return std::nullopt;
  auto size = parse_u64(fields[1]);
  if (!size) return std::nullopt;
  std::string_view stamp = fields[4];
  if (stamp.size() < 5) return std::nullopt;
  std::string_view offset = stamp.substr(stamp.size() - 5);
  for (char c : offset)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  // The byte before the offset must not be the middle of a character either.
  if (stamp.size() > 5 && (static_cast<unsigned char>(stamp[stamp.size() - 5]) & 0xC0) == 0x80) return std::nullopt;
  std::array<char, 64> rfc;
  // The rewritten stamp is one byte longer than the original because of the added colon, so at
  // most 63 bytes fit.
  if (stamp.size() + 1 > rfc.size()) return std::nullopt;
  const size_t body = stamp.size() - 5;
  std::memcpy(rfc.data(), stamp.data(), body);
  // Turns the offset "+0200" into "+02:00", the form parse_time() demands: three bytes, the colon,
  // then the last two.
  std::memcpy(rfc.data() + body, offset.data(), 3);
  rfc[body + 3] = ':';
  std::memcpy(rfc.data() + body + 4, offset.data() + 3, 2);
  auto time = parse_time(std::string_view(rfc.data(), stamp.size() + 1));
  if (!time) return std::nullopt;
  return Entry{*size, *time};
}

}  // namespace

// Joins both sides with "..": the folder "/data/Docs" and the remote "drive:Docs" give
// "data_Docs..drive_Docs". The other functions find a session's files by this name, so a change
// here would cut off existing ones.
std::string session_name(const fs::path& local_dir, std::string_view remote) {
  std::string local = lossy_utf8(local_dir.native());
  // Windows path prefixes: the extended-length one is dropped, while a network path "\\srv\share"
  // becomes "UNC\srv\share" and ends up as "UNC_srv_share".
  if (local.starts_with("\\\\?\\")) {
    local.erase(0, 4);
  } else if (local.starts_with("\\\\")) {
    local = "UNC\\" + local.substr(2);
  }
  return session_part(local) + ".." + session_part(remote);
}

// Builds one line in the form that parse_fields() and unescape() read back, always in UTC. It
// gives none for an empty path, invalid UTF-8 or a character that unlistable() names.
std::optional<std::string> listing_line(std::uint64_t size, Time time, std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string quoted;
  size_t at = 0;
  while (at < path.size()) {
    size_t start = at;
    auto c = decode(path, at);
    if (!c || unlistable(*c)) return std::nullopt;
    if (*c == U'\\') {
      quoted += "\\\\";
    } else if (*c == U'"') {
      quoted += "\\\"";
    } else {
      quoted.append(path.substr(start, at - start));
    }
  }
  std::string size_text = std::to_string(size);
  // Sizes are padded with spaces to eight columns; longer ones are written in full.
  if (size_text.size() < 8) size_text.insert(0, 8 - size_text.size(), ' ');
  // Rounds down so that the time of day is never negative: second -1 gives day -1 and rest 86399,
  // which is 1969-12-31T23:59:59.
  std::int64_t days = time.seconds >= 0 ? time.seconds / 86400 : -((-time.seconds + 86399) / 86400);
  std::int64_t rest = time.seconds - days * 86400;
  std::int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  std::string year_text = std::to_string(year < 0 ? -year : year);
  if (year_text.size() < 4) year_text.insert(0, 4 - year_text.size(), '0');
  if (year < 0) year_text.insert(0, "-");
  // The remainder has at most nine digits, so the padding count below cannot drop under zero and
  // wrap.
  std::string nanos = std::to_string(time.nanos % 1000000000u);
  nanos.insert(0, 9 - nanos.size(), '0');
  unsigned hours = static_cast<unsigned>(rest / 3600);
  unsigned minutes = static_cast<unsigned>(rest % 3600 / 60);
  unsigned seconds = static_cast<unsigned>(rest % 60);
  return "- " + size_text + " - - " + year_text + "-" + two(month) + "-" + two(day) + "T" + two(hours) + ":" +
         two(minutes) + ":" + two(seconds) + "." + nanos + "+0000 \"" + quoted + "\"";
}

// Accepts a full date and time with a mandatory zone, "Z" or "+hh:mm"; the fraction is optional.
// The result is in UTC, and any character left over at the end makes it none.
std::optional<Time> parse_time(std::string_view text) {
  auto digits = [&](size_t at, size_t count) -> std::optional<unsigned> {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  // Once all six numbers are read, the text is known to have at least 19 characters, so the fixed
  // positions checked below exist.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  static const unsigned month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1 || *day > month_days[*month - 1]) return std::nullopt;
  bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  // The table allows 29 days in February for every year; this sorts out the others: 2000 and 2024
  // pass, 1900 and 2023 do not.
  if (*month == 2 && *day == 29 && !leap) return std::nullopt;
  // Second 60 is accepted for leap seconds and simply runs over into the next minute in the sum
  // below.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  size_t at = 19;
  std::uint32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits beyond the ninth are read but dropped, not rounded. A short fraction is scaled up
      // afterwards: ".5" becomes 500000000.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++count, ++at;
    }
    if (count == 0) return std::nullopt;
    for (size_t i = count; i < 9; ++i) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (static_cast<std::int64_t>(*oh) * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // The offset is taken away to reach UTC: 10:00:00+02:00 has the offset 7200 and becomes
  // 08:00:00.
  return Time{seconds - offset, nanos};
}

std::optional<Entry> entry(const fs::path& listing, std::string_view path) {
  auto text = read_listing(listing);
  if (!text) return std::nullopt;
  // Both names are brought to NFC, so an accented letter matches whether it is stored as one
  // character or as a letter plus a combining mark.
  std::string wanted = settings::nfc(path);
  for (std::string_view line : split_lines(*text)) {
    // Comments and damaged lines are passed over here, unlike in for_each_file_entry(), which
    // gives up on the first damaged one.
    if (line.starts_with('#') || !line.ends_with('"')) continue;
    auto open = line.find(" \"");
    // Makes sure the opening quote is not also the closing one. An empty name between two quotes
    // still passes.
    if (open == std::string_view::npos || open + 2 > line.size() - 1) continue;
    auto name = unescape(line.substr(open + 2, line.size() - 1 - (open + 2)));
    if (!name || settings::nfc(*name) != wanted) continue;
    if (auto found = parse_fields(line.substr(0, open))) return found;
  }
  return std::nullopt;
}

std::optional<std::string> listing_text(const fs::path& listing) {
  auto text = read_listing(listing);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Strict reading: one bad line ends it with false. The entries before that line have already been
// handed to the callback by then, so a caller must be ready to discard them.
bool for_each_file_entry(std::string_view text, const std::function<void(std::string_view, const Entry&)>& each) {
  std::string unescaped;
  for (std::string_view line : split_lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (!line.ends_with('"')) return false;
    auto open = line.find(" \"");
    if (open == std::string_view::npos || open + 2 > line.size() - 1) return false;
    const auto found = parse_fields(line.substr(0, open));
    if (!found) return false;
    std::string_view name = line.substr(open + 2, line.size() - 1 - (open + 2));
    // Most names hold neither a quote nor a backslash: they are passed in place.
    if (name.find_first_of("\"\\") != std::string_view::npos) {
      auto plain = unescape(name);
      if (!plain) return false;
      // The buffer is reused for later lines, so the callback must copy the name if it wants to
      // keep it.
      unescaped = std::move(*plain);
      name = unescaped;
    }
    each(name, *found);
  }
  return true;
}

Result<void> add_lines(const fs::path& listing, const std::vector<std::string>& lines) {
  auto read = read_listing(listing);
  if (!read) return fail("cannot read " + listing.string() + ": " + read.error().message());
  const std::string& text = *read;
  // The key is the quoted path with its quotes and escapes, so a path counts as present whatever
  // its size and time are. The comparison is byte by byte, without NFC.
  auto key_of = [](std::string_view line) -> std::optional<std::string_view> {
    auto at = line.find(" \"");
    if (at == std::string_view::npos) return std::nullopt;
    return line.substr(at + 1);
  };
  std::set<std::string, std::less<>> keys;
  for (std::string_view line : split_lines(text))
    if (auto key = key_of(line)) keys.emplace(*key);
  std::string content = text;
  // Without this the first added line would be glued to an unfinished last line.
  if (!content.empty() && !content.ends_with('\n')) content += '\n';
  bool added = false;
  for (const auto& line : lines) {
    auto key = key_of(line);
    if (!key || keys.contains(*key)) continue;
    content += line;
    content += '\n';
    added = true;
  }
  // With nothing new the file is not written at all.
  if (!added) return {};
  auto written = vetra_atomic::atomic_write(listing, content);
  if (!written) return fail(written.error().message());
  return {};
}

fs::path lock_file(const fs::path& work_dir, std::string_view session) {
  return work_dir / (std::string(session) + ".lck");
}

// For the session "s" and the side "path1" this is "s.path1.lst"; new_list_file() adds "-new" to
// it.
fs::path listing_file(const fs::path& work_dir, std::string_view session, std::string_view side) {
  return work_dir / (std::string(session) + "." + std::string(side) + ".lst");
}

fs::path new_list_file(const fs::path& work_dir, std::string_view session, std::string_view side) {
  return listing_file(work_dir, session, side).string() + "-new";
}

// True when an error listing exists for either side and at least one side has neither its current
// listing nor the "-old" one. An error listing alone is not enough, as long as both sides still
// have something to go by.
bool aborted(const fs::path& work_dir, std::string_view session) {
  auto exists = [&](std::string_view suffix) {
    std::error_code ec;
    // A failed check counts as absent here, whereas locked() takes a failed check as present.
    return fs::exists(work_dir / (std::string(session) + std::string(suffix)), ec) && !ec;
  };
  if (!exists(".path1.lst-err") && !exists(".path2.lst-err")) return false;
  for (std::string_view side : {".path1", ".path2"}) {
    std::string base(side);
    if (!exists(base + ".lst") && !exists(base + ".lst-old")) return true;
  }
  return false;
}

bool locked(const fs::path& work_dir, std::string_view session) {
  std::error_code ec;
  bool there = fs::exists(lock_file(work_dir, session), ec);
  // When the file system cannot answer, the session is treated as locked, so that nobody starts on
  // a guess.
  return there || ec;
}

namespace {

// The folder's entries that belong to a session: valid UTF-8 names "{session}.…".
bool belongs(const std::string& name, std::string_view session) {
  size_t at = 0;
  while (at < name.size())
    if (!decode(name, at)) return false;
  // The dot after the session keeps longer names out: "a..b" does not claim "a..bc.path1.lst". The
  // size test comes first so that the index exists.
  return name.size() > session.size() && name.starts_with(session) && name[session.size()] == '.';
}

}  // namespace

void remove_listings(const fs::path& work_dir, std::string_view session) {
  std::error_code ec;
  fs::directory_iterator it(work_dir, ec);
  if (ec) return;
  // Names are gathered before anything is deleted, because changing a folder during the iteration
  // leaves open what the iterator still shows.
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (belongs(it->path().filename().native(), session)) doomed.push_back(it->path());
  }
  // A file that cannot be removed does not stop the rest, and the caller is not told.
  for (const auto& file : doomed) fs::remove(file, ec);
}

// Returns the number of entries moved, not of sessions. Whatever cannot be moved stays in the old
// folder.
std::size_t move_old_listings(const fs::path& old_dir, const fs::path& new_dir,
                              const std::vector<std::string>& sessions) {
  std::error_code ec;
  fs::directory_iterator it(old_dir, ec);
  if (ec) return 0;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::size_t moved = 0;
  for (const auto& source : entries) {
    const std::string name = source.filename().native();
    bool matched = false;
    for (const auto& session : sessions) {
      if (belongs(name, session)) {
        matched = true;
        break;
      }
    }
    if (!matched) continue;
    fs::path target = new_dir / name;
    // An existing target wins and the old file stays where it is. symlink_status() does not follow
    // links, so a dangling link counts as existing too.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(source, target, ec);
    if (!ec) {
      ++moved;
      continue;
    }
    // A rename cannot cross file systems; then the entry is copied and the source removed. It
    // counts as moved only once the source is gone.
    fs::copy(source, target, fs::copy_options::recursive, ec);
    if (ec) continue;
    if (fs::remove_all(source, ec) != static_cast<std::uintmax_t>(-1) && !ec) ++moved;
  }
  // fs::remove() takes a folder only when it is empty, so leftovers keep the old folder, and other
  // content keeps its parent.
  if (fs::remove(old_dir, ec) && !ec) fs::remove(old_dir.parent_path(), ec);
  return moved;
}

// There are three outcomes: none when the file cannot be read, a Lock without a process id when
// its content is of no use, and a Lock with one.
std::optional<Lock> read_lock(const fs::path& lock) {
  auto text = read_lock_text(lock);
  if (!text) return std::nullopt;
  // The last argument turns exceptions off; broken JSON comes back as a discarded value.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  // rclone creates the file before it writes it: what is empty or cut short may be the lock
  // of a run that has just begun. It counts only when it reads the same a moment later.
  if (value.is_discarded()) {
    std::this_thread::sleep_for(lock_reread_delay);
    text = read_lock_text(lock);
    // The lock vanished during the pause, so there is none any more.
    if (!text) return std::nullopt;
    value = nlohmann::json::parse(*text, nullptr, false);
  }
  Lock result;
  if (value.is_discarded() || !value.is_object()) return result;
  auto it = value.find("PID");
  if (it == value.end() || !it->is_string()) return result;
  std::string_view digits = it->get_ref<const std::string&>();
  if (digits.starts_with('+')) digits.remove_prefix(1);
  auto number = parse_u64(digits);
  // Only a real process id: 0 would ask about this whole process group, and a value beyond
  // the positive range would wrap into a negative one (a process group, or every process).
  if (!number || *number == 0 || *number > static_cast<std::uint64_t>(INT_MAX)) return result;
  result.pid = static_cast<pid_t>(*number);
  return result;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
  // belongs to someone else.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The id is written as a JSON string, as read_lock() expects it: 42 becomes "42". Without an id
// the string is empty, which read_lock() reads as a lock without a process. The expiry time lies
// in the past.
std::string released_lock_text(std::optional<pid_t> pid) {
  nlohmann::json pid_text = pid ? std::to_string(*pid) : std::string();
  return "{\"PID\":" + pid_text.dump() +
         ",\"Session\":\"\",\"TimeExpires\":\"2000-01-01T00:00:00Z\",\"TimeRenewed\":\"2000-01-01T00:00:00Z\"}";
}

// Overwrites the lock in place instead of deleting it. It is empty for a moment, which the second
// reading in read_lock() allows for.
Result<void> release_lock(const fs::path& lock, std::optional<pid_t> pid) {
  std::ofstream out(lock, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::error_code ec(errno, std::generic_category());
    return fail(ec.message());
  }
  out << released_lock_text(pid);
  // Closing flushes the buffer, so a full disk shows up in the check below and not after success
  // was reported.
  out.close();
  if (!out) return fail("cannot write " + lock.string());
  return {};
}

Result<void> remove_folder(const fs::path& listing, std::string_view folder) {
  std::ifstream in(listing, std::ios::binary);
  if (!in) {
    // Without a listing there is nothing to remove, which counts as success.
    if (errno == ENOENT) return {};
    std::error_code ec(errno, std::generic_category());
    return fail("cannot read " + listing.string() + ": " + ec.message());
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const auto inside = [&](std::string_view line) {
    if (line.starts_with('#') || !line.ends_with('"')) return false;
    auto open = line.find(" \"");
    if (open == std::string_view::npos || open + 2 > line.size() - 1) return false;
    auto name = unescape(line.substr(open + 2, line.size() - 1 - (open + 2)));
    // Matches the folder itself and all below it: "Work" takes "Work" and "Work/a.txt" but not
    // "Workshop/a.txt", thanks to the slash test.
    return name && (*name == folder || (name->starts_with(folder) && name->size() > folder.size() &&
                                        (*name)[folder.size()] == '/'));
  };
  std::string content;
  bool removed = false;
  for (std::string_view line : split_lines(text)) {
    if (inside(line)) {
      removed = true;
      continue;
    }
    // Comments and lines that cannot be read are kept as they are.
    content += line;
    content += '\n';
  }
  if (!removed) return {};
  auto written = vetra_atomic::atomic_write(listing, content);
  if (!written) return fail(written.error().message());
  return {};
}

}  // namespace wrenharbor_core::listings
