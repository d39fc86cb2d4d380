#pragma once
// The doorway through which every user-visible text of the system is translated.
// Texts are the exact English source text, given as a string literal at the call site
// (the catalog test finds them there): t("Accounts"), tc("heading", "Sync"),
// tf("cannot read {file}", {{"file", path}}), tn(n, "{n} file", "{n} files").
//
// Translated texts are data, never a format string: print or draw them unformatted.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace wrenharbor_core::i18n {

using Pair = std::pair<std::string_view, std::string_view>;
using Pairs = std::initializer_list<Pair>;

std::string_view t(std::string_view text);
std::string_view tc(std::string_view context, std::string_view text);
std::string tf(std::string_view text, Pairs pairs);
std::string tn(std::uint64_t n, std::string_view one, std::string_view other);
std::string tnf(std::uint64_t n, std::string_view one, std::string_view other, Pairs pairs);
std::string bytes(std::uint64_t count);
std::string integer(std::uint64_t number);

}  // namespace wrenharbor_core::i18n
