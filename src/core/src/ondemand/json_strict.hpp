#pragma once
// A JSON reader for the state files: builds a document like nlohmann's parser, but refuses
// a key given twice in one object and keeps integers beyond 64 bits exactly (as a binary
// value holding their decimal digits, which no JSON text can produce otherwise).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wrenharbor_core/dirfd.hpp"
#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::jsonio {

Result<nlohmann::json> parse_strict_json(std::string_view text);

// The integer value of a document node, or none for another type or a value out of range.
std::optional<dirfd::Int128> integer_of(const nlohmann::json& value);

// Decimal text of a 128-bit integer.
std::string int128_text(dirfd::Int128 value);

// A JSON string literal (quotes and escapes; invalid UTF-8 replaced).
std::string json_string(std::string_view text);

// Replaces a file's content through the atomic writer; the error is its sentence.
Result<void> save_atomically(const std::filesystem::path& file, std::string_view content);

// The whole content of a file, or the errno of the failure.
std::expected<std::string, int> read_whole_file(const std::string& path);

}  // namespace wrenharbor_core::jsonio
