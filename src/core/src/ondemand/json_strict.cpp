/*
 * Reads JSON into an nlohmann document through its SAX interface, so that a repeated key can stop
 * the parse and an integer beyond 64 bits can be kept digit by digit. The parser calls
 * StrictBuilder for each token; the builder places values into the tree and holds the first error
 * for parse_strict_json to return. integer_of later turns either kind of integer node into a
 * 128-bit number, and int128_text is the way back to text. The last functions write a string
 * literal and save or load whole files.
 */
#include "json_strict.hpp"

#include <cerrno>
#include <vector>

#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/read_file.hpp"

namespace wrenharbor_core::jsonio {

using nlohmann::json;

namespace {

class StrictBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(number_integer_t value) { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(json(value)); }
  bool number_float(number_float_t value, const string_t& text) {
    // An integer too large for 64 bits arrives here with its text.
    if (text.find_first_of(".eE") == string_t::npos)
      return put(json::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
    return put(json(value));
  }
  bool string(string_t& value) { return put(json(std::move(value))); }
  bool binary(binary_t& value) { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(string_t& name) {
    // Refuses a repeated key before its value is read; plain insertion would silently let the last
    // value win.
    if (stack_.back()->contains(name)) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    keys_.back() = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error_ = e.what();
    return false;
  }

  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Puts a value where the parse stands: as the root, at the end of the open array, or under the
  // pending key of the open object. It returns the address inside the tree, which open needs.
  json* insert(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    json& slot = top[keys_.back()];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    insert(std::move(value));
    return true;
  }
  bool open(json value) {
    // The stored pointers stay valid because a container gets no further elements while a child of
    // it is open; a growing array can move only children that are already closed.
    stack_.push_back(insert(std::move(value)));
    // Keeps one key slot per open container, so an inner object's key does not overwrite the outer
    // one. For an array the slot stays unused.
    keys_.emplace_back();
    return true;
  }
  bool close() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> stack_;
  std::vector<std::string> keys_;
  std::string error_;
};

}  // namespace

Result<json> parse_strict_json(std::string_view text) {
  StrictBuilder builder;
  bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take();
}

std::optional<dirfd::Int128> integer_of(const json& value) {
  // Must come before the next test, which is also true for unsigned values and would turn those
  // above the signed 64-bit range negative.
  if (value.is_number_unsigned()) return static_cast<dirfd::Int128>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<dirfd::Int128>(value.get<std::int64_t>());
  if (!value.is_binary()) return std::nullopt;
  const auto& digits = value.get_binary();
  std::size_t at = 0;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) at = 1;
  if (at >= digits.size()) return std::nullopt;
  // Accumulate as a negative number so that the smallest value fits.
  constexpr dirfd::Int128 min = -(((dirfd::Int128(1) << 126) - 1) * 2 + 1) - 1;
  dirfd::Int128 out = 0;
  for (; at < digits.size(); ++at) {
    int d = digits[at] - '0';
    if (d < 0 || d > 9) return std::nullopt;
    // Tests whether out * 10 - d would fall below min, without computing it. Division rounds
    // toward zero, which is the exact bound: min ends in 8, so the last step to min passes with
    // digit 8 and is refused with 9.
    if (out < (min + d) / 10) return std::nullopt;
    out = out * 10 - d;
  }
  if (negative) return out;
  // 2^127 without a minus sign has no positive counterpart in this type, and negating min would
  // overflow.
  if (out == min) return std::nullopt;
  return -out;
}

std::string int128_text(dirfd::Int128 value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  std::string out;
  while (value != 0) {
    // The remainder takes the sign of the value, so digits are negated one by one instead of the
    // whole number, which would overflow for the smallest value. For -42 this collects "2", "4",
    // "-" and the reversal below gives "-42".
    int d = static_cast<int>(value % 10);
    out.push_back(static_cast<char>('0' + (negative ? -d : d)));
    value /= 10;
  }
  if (negative) out.push_back('-');
  return std::string(out.rbegin(), out.rend());
}

std::string json_string(std::string_view text) {
  // With the default handler dump would throw on invalid UTF-8; here such bytes become U+FFFD.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<void> save_atomically(const std::filesystem::path& file, std::string_view content) {
  auto written = vetra_atomic::atomic_write(file, content);
  if (!written) return fail(written.error().message());
  return {};
}

std::expected<std::string, int> read_whole_file(const std::string& path) {
  // The state files grow with the number of files of an account.
  auto read = files::read_regular(path, files::large_file_cap, files::Links::Follow);
  if (!read) return std::unexpected(read.error().code());
  return std::move(*read);
}

}  // namespace wrenharbor_core::jsonio
