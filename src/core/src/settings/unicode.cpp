// Unicode normal forms and lower-casing of UTF-8 texts, through ICU.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>
#include <string_view>

#include "settings_internal.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::settings {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

std::string normalize(std::string_view text, bool compose) {
  if (text.empty() || !is_valid_utf8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (form->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  form->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string nfc(std::string_view text) { return normalize(text, true); }
std::string nfd(std::string_view text) { return normalize(text, false); }

namespace {

std::string lower_valid(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string lower(std::string_view text) {
  if (text.empty()) return {};
  if (is_valid_utf8(text)) return lower_valid(text);
  // Each valid run is lower-cased on its own; the bytes that are no UTF-8 stay as they are.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  int32_t run = 0;
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0) continue;
    out += lower_valid(text.substr(static_cast<std::size_t>(run), static_cast<std::size_t>(start - run)));
    out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    run = at;
  }
  out += lower_valid(text.substr(static_cast<std::size_t>(run)));
  return out;
}

}  // namespace wrenharbor_core::settings

#include <unicode/uchar.h>

namespace wrenharbor_core::settings {

std::string_view trim_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t at = begin;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = at;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t at = end;
    UChar32 c;
    U8_PREV(bytes, begin, at, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = at;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

// Whether `test` holds for some code point of `text`; a broken sequence is read as a
// negative value.
template <class Test>
bool any_point(std::string_view text, Test test) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (test(c)) return true;
  }
  return false;
}

// `text` with each broken sequence shown as U+FFFD and each code point that `escape` writes
// (it returns true then) in its written form; the others are copied as they are.
template <class Escape>
std::string replace_points(std::string_view text, Escape escape) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else if (!escape(out, c))
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
  }
  return out;
}

}  // namespace

bool has_control(std::string_view text) { return any_point(text, is_control); }

std::string display_controls(std::string_view text) {
  return replace_points(text, [](std::string& out, UChar32 c) {
    static const char* hex = "0123456789ABCDEF";
    if (!is_control(c)) return false;
    out += c <= 0x7F ? "\\x" : "\\u00";
    out += hex[(c >> 4) & 15];
    out += hex[c & 15];
    return true;
  });
}

bool has_space_or_control(std::string_view text) {
  return any_point(text, [](UChar32 c) { return c >= 0 && (u_isUWhiteSpace(c) || is_control(c)); });
}

}  // namespace wrenharbor_core::settings

namespace wrenharbor_core::settings {

bool is_remote_name_text(std::string_view text) {
  return !any_point(text, [](UChar32 c) {
    if (c < 0) return true;
    if (c == '_' || c == '-' || c == '.' || c == '+' || c == '@' || c == ' ') return false;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0;
  });
}

}  // namespace wrenharbor_core::settings

namespace wrenharbor_core::settings {

std::string display(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (is_valid_utf8(text)) return text;
  return replace_points(text, [](std::string&, UChar32) { return false; });
}

}  // namespace wrenharbor_core::settings
