#pragma once
// A dialog's type filter and the normal forms of the extension texts it lists.

#include <string>
#include <string_view>
#include <vector>

namespace vetra_dialogs {

namespace filter {

// One type filter: the name shown to the user and its extensions as the caller wrote them,
// with or without a leading dot, in any case; "*" means any type.
struct Filter {
  std::string name;
  std::vector<std::string> patterns;

  friend bool operator==(const Filter&, const Filter&) = default;
};

// The filter's extensions as the file choosers of the worker fallback take them: every
// leading "." removed, lower-cased with full Unicode case mapping, empty results and repeats
// dropped (the first kept), order kept.
std::vector<std::string> patterns(const Filter& filter);

}  // namespace filter

namespace service {

// The normal form of an extension text: every leading "." removed and ASCII letters
// lower-cased; other characters stay as they are. It may be empty.
std::string normal(std::string_view text);

}  // namespace service

}  // namespace vetra_dialogs
