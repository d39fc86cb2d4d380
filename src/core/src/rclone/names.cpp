// The names rclone reports, turned back into the names of the files on this computer.
#include <string>
#include <string_view>

#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::rclone {

namespace {

// The quote mark rclone puts before a real character that it would otherwise read back
// as an encoded one (U+201B, in UTF-8).
constexpr std::string_view quote = "\xE2\x80\x9B";

// The control character that the symbol at the front of `text` stands for (U+2401 to U+241F
// for 0x01 to 0x1F, U+2421 for delete), or none. Each symbol is three bytes in UTF-8.
std::optional<char> control_of(std::string_view text) {
  if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return std::nullopt;
  const auto second = static_cast<unsigned char>(text[1]);
  const auto third = static_cast<unsigned char>(text[2]);
  // U+2400 to U+243F are E2 90 80 to E2 90 BF.
  if (second != 0x90 || third < 0x80 || third > 0xBF) return std::nullopt;
  const unsigned offset = third - 0x80u;
  if (offset >= 0x01 && offset <= 0x1F) return static_cast<char>(offset);
  if (offset == 0x21) return '\x7F';
  return std::nullopt;
}

}  // namespace

std::string rclone_name(std::string_view real) {
  std::string out;
  out.reserve(real.size());
  for (std::size_t at = 0; at < real.size();) {
    const auto byte = static_cast<unsigned char>(real[at]);
    if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) {
      out += "\xE2\x90";
      out += static_cast<char>(byte == 0x7F ? 0xA1 : 0x80 + byte);
      ++at;
      continue;
    }
    const std::string_view rest = real.substr(at);
    if (rest.starts_with(quote) || control_of(rest)) {
      out += quote;
      out.append(rest.substr(0, 3));
      at += 3;
      continue;
    }
    out += real[at];
    ++at;
  }
  return out;
}

std::string local_name(std::string_view reported) {
  // Both the symbols and the quote mark begin with this byte; most names hold none.
  if (reported.find('\xE2') == std::string_view::npos) return std::string(reported);
  std::string out;
  out.reserve(reported.size());
  std::size_t at = 0;
  while (at < reported.size()) {
    std::string_view rest = reported.substr(at);
    if (rest.starts_with(quote)) {
      std::string_view after = rest.substr(quote.size());
      if (after.starts_with(quote) || control_of(after)) {
        // The quoted character stands for itself.
        const std::size_t length = after.starts_with(quote) ? quote.size() : 3;
        out.append(after.substr(0, length));
        at += quote.size() + length;
        continue;
      }
    }
    if (auto control = control_of(rest)) {
      out += *control;
      at += 3;
      continue;
    }
    out += reported[at];
    ++at;
  }
  return out;
}

}  // namespace wrenharbor_core::rclone
