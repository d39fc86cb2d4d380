#pragma once
// The format choice of a save dialog: which filters it offers, their titles, the first
// choice, the extensions it allows, the name's new extension when the user picks another
// format, and the format the saved file is reported under. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vetra_dialogs/filter.hpp"

namespace vetra_dialogs::format_menu {

// The positions in `filters` that the format choice offers, in filter order: the filters
// that name at least one extension and do not stand for any type. Fewer than two such
// filters: none, and the save dialog has no format choice.
std::vector<std::size_t> entries(const std::vector<filter::Filter>& filters);

// One title per entry: the filter's name, told apart by its extensions when several
// entries share the name, and by a counter when even that is not enough.
std::vector<std::string> titles(const std::vector<filter::Filter>& filters, const std::vector<std::size_t>& entries);

// The menu position chosen first: the first entry that lists the extension of `name`, else 0.
std::size_t initial(std::string_view name, const std::vector<filter::Filter>& filters,
                    const std::vector<std::size_t>& entries);

// The extensions the dialog allows: the chosen entry's first, then every other entry's.
std::vector<std::string> allowed(const std::vector<filter::Filter>& filters, const std::vector<std::size_t>& entries,
                                 std::size_t position);

// The name to show after the user picked `chosen`: its extension becomes the chosen
// format's when it belongs to another format, and is added when it has none or one no
// format knows.
std::string renamed(std::string_view name, const filter::Filter& chosen, const std::vector<filter::Filter>& filters);

// The position in `filters` of the format a save answer reports, given the saved file's name,
// the name the dialog showed after the last format change, the dialog's suggested name and
// the menu position selected at the end. No format when the selection is outside the entries.
std::optional<std::size_t> answered_type(std::string_view saved_name, const std::optional<std::string>& shown_name,
                                         const std::optional<std::string>& file_name,
                                         const std::vector<filter::Filter>& filters,
                                         const std::vector<std::size_t>& entries, std::ptrdiff_t selection);

// The extension of a name: the text after the last "." of its last path component; none
// for a name without a dot, a name that starts with its only dot, or an extension that is
// not valid UTF-8.
std::optional<std::string> extension(std::string_view name);

}  // namespace vetra_dialogs::format_menu
