// The save dialog's format choice and the renaming that follows it.
#include <glib.h>

#include <algorithm>

#include "vetra_dialogs/format_menu.hpp"

namespace vetra_dialogs::format_menu {

namespace {

using filter::Filter;

// Where the last path component of `name` starts and how long it is (trailing "/" aside).
std::pair<std::size_t, std::size_t> last_component(std::string_view name) {
  // For "/tmp/a.png/" the end moves back to 10 and the last slash before it is at 4, giving start
  // 5 and length 5. A name of slashes only gives length 0.
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == '/') --end;
  const auto slash = name.substr(0, end).rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return {start, end - start};
}

// The position in `name` of the dot that starts its extension, when it has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
  const auto [start, length] = last_component(name);
  const std::string_view component = name.substr(start, length);
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  const auto dot = component.rfind('.');
  // Only the last dot counts, so "a.tar.gz" has the extension "gz". A dot in front, as in
  // ".profile", starts a hidden name and not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // `dot` counts from the component's start; adding `start` makes it a position in the whole
  // `name`, which `extension` and `renamed` cut at.
  return start + dot;
}

// `normal_form` must already come from `service::normal`, since only the filter's own patterns are
// normalised here.
bool lists(const Filter& filter, const std::string& normal_form) {
  return std::ranges::any_of(filter.patterns, [&](const std::string& p) { return service::normal(p) == normal_form; });
}

// Gives null for a position outside `filters`, so callers can skip such an entry instead of
// reading past the end.
const Filter* at(const std::vector<Filter>& filters, std::size_t position) {
  return position < filters.size() ? &filters[position] : nullptr;
}

// An unknown position gives an empty name, not a gap, which keeps the name list in `titles` in
// step with its entries.
std::string name_of(const std::vector<Filter>& filters, std::size_t position) {
  const Filter* filter = at(filters, position);
  return filter ? filter->name : std::string{};
}

// The title of an entry whose name other entries share: the name and its extensions.
std::string with_extensions(const Filter* filter, const std::string& name) {
  std::string joined;
  if (filter) {
    for (std::size_t i = 0; i < filter->patterns.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += service::normal(filter->patterns[i]);
    }
  }
  return name + " (" + joined + ")";
}

}  // namespace

std::optional<std::string> extension(std::string_view name) {
  const auto dot = extension_dot(name);
  if (!dot) return std::nullopt;
  const auto [start, length] = last_component(name);
  // The length is counted to the component's end, so "a.png/" gives "png" without the slash. A
  // name ending in a dot gives an empty extension, which differs from none.
  std::string_view ext = name.substr(*dot + 1, start + length - *dot - 1);
  if (!g_utf8_validate(ext.data(), static_cast<gssize>(ext.size()), nullptr)) return std::nullopt;
  return std::string(ext);
}

std::vector<std::size_t> entries(const std::vector<Filter>& filters) {
  std::vector<std::size_t> usable;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    bool names_one = false;
    bool any_type = false;
    for (const auto& pattern : filters[i].patterns) {
      const std::string normal_form = service::normal(pattern);
      names_one = names_one || !normal_form.empty();
      // One "*" rules out the whole filter, even next to real extensions: {"png", "*"} is not
      // offered. ".*" counts too, because its dot is removed first.
      any_type = any_type || normal_form == "*";
    }
    if (names_one && !any_type) usable.push_back(i);
  }
  if (usable.size() < 2) usable.clear();
  return usable;
}

std::vector<std::string> titles(const std::vector<Filter>& filters, const std::vector<std::size_t>& entries) {
  std::vector<std::string> names;
  for (std::size_t position : entries) names.push_back(name_of(filters, position));
  std::vector<std::string> given;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = names[i];
    // The count includes the entry itself, so two or more means another entry has the same name.
    const bool shared = std::ranges::count(names, name) >= 2;
    const std::string title = shared ? with_extensions(at(filters, entries[i]), name) : name;
    // A title must differ from every earlier title and from every other entry's own name.
    auto taken = [&](const std::string& candidate) {
      // The entry's own name is exempt in the second test, or a name used once would count as
      // taken by itself.
      return std::ranges::find(given, candidate) != given.end() ||
             (candidate != name && std::ranges::find(names, candidate) != names.end());
    };
    std::string candidate = title;
    // Two "Image" filters that both list png become "Image (png)" and "Image (png) 2". The counter
    // is added to `title` and not to the last try, so suffixes don't pile up.
    for (int counter = 2; taken(candidate); ++counter) candidate = title + " " + std::to_string(counter);
    given.push_back(std::move(candidate));
  }
  return given;
}

std::size_t initial(std::string_view name, const std::vector<Filter>& filters, const std::vector<std::size_t>& entries) {
  const auto ext = extension(name);
  if (!ext) return 0;
  const std::string wanted = service::normal(*ext);
  // The result is a position in the menu, not in `filters`; when several entries list the
  // extension, the earliest wins.
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const Filter* filter = at(filters, entries[position]);
    if (filter && lists(*filter, wanted)) return position;
  }
  return 0;
}

std::vector<std::string> allowed(const std::vector<Filter>& filters, const std::vector<std::size_t>& entries,
                                 std::size_t position) {
  std::vector<std::size_t> order;
  // A position outside the entries puts none first, and the loop below then adds them all in menu
  // order.
  if (position < entries.size()) order.push_back(entries[position]);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i != position) order.push_back(entries[i]);
  std::vector<std::string> extensions;
  for (std::size_t index : order) {
    const Filter* filter = at(filters, index);
    if (!filter) continue;
    for (const auto& pattern : filter->patterns) {
      std::string normal_form = service::normal(pattern);
      // An extension shared by two entries stays where it first appeared, so the chosen entry's
      // extensions keep the lead.
      if (normal_form.empty() || std::ranges::find(extensions, normal_form) != extensions.end()) continue;
      extensions.push_back(std::move(normal_form));
    }
  }
  return extensions;
}

// With png chosen among png and jpg filters, "a" and "a.jpg" both become "a.png", while
// "report.final" becomes "report.final.png".
std::string renamed(std::string_view name, const Filter& chosen, const std::vector<Filter>& filters) {
  std::string new_extension;
  for (const auto& pattern : chosen.patterns) {
    new_extension = service::normal(pattern);
    if (!new_extension.empty()) break;
  }
  // Without a usable extension in the chosen filter there is nothing to add, and an empty name
  // must not turn into a bare ".png".
  if (new_extension.empty() || name.empty()) return std::string(name);
  const auto ext = extension(name);
  if (!ext) return std::string(name) + "." + new_extension;
  const std::string current = service::normal(*ext);
  // Any extension of the chosen format will do, and the user's spelling stays: "photo.JPEG" is
  // unchanged for a filter listing jpg and jpeg.
  if (lists(chosen, current)) return std::string(name);
  // An extension of another format is replaced; one that no format knows is kept, so a
  // name like "report.final" keeps its whole text.
  if (std::ranges::any_of(filters, [&](const Filter& f) { return lists(f, current); }))
    return std::string(name.substr(0, *extension_dot(name) + 1)) + new_extension;
  return std::string(name) + "." + new_extension;
}

std::optional<std::size_t> answered_type(std::string_view saved_name, const std::optional<std::string>& shown_name,
                                         const std::optional<std::string>& file_name,
                                         const std::vector<Filter>& filters, const std::vector<std::size_t>& entries,
                                         std::ptrdiff_t selection) {
  // The sign is tested before the cast, because a negative selection would otherwise become a huge
  // unsigned number.
  if (selection < 0 || static_cast<std::size_t>(selection) >= entries.size()) return std::nullopt;
  const std::size_t chosen = entries[static_cast<std::size_t>(selection)];
  const auto saved_ext = extension(saved_name);
  if (!saved_ext) return chosen;
  const std::string saved_normal = service::normal(*saved_ext);
  const Filter* chosen_filter = at(filters, chosen);
  // The selected entry is tested before the others, so it wins when several formats share the
  // saved extension.
  if (chosen_filter && lists(*chosen_filter, saved_normal)) return chosen;
  // The user picked a format, then typed a name the dialog had shown unchanged: the pick stands.
  if (shown_name && *shown_name == saved_name && file_name) {
    const auto suggested_ext = extension(*file_name);
    // The pick stands only if the saved extension is also the suggested name's; otherwise the
    // extension decides in the loop below.
    if (suggested_ext && service::normal(*suggested_ext) == saved_normal) return chosen;
  }
  // An extension typed by hand outranks the menu: with png selected, "a.jpg" is reported as the
  // jpg filter. `index` is a position in `filters`, as the caller expects.
  for (std::size_t index : entries) {
    const Filter* filter = at(filters, index);
    if (filter && lists(*filter, saved_normal)) return index;
  }
  // No entry lists the saved extension, so the menu selection is all that is left to go by.
  return chosen;
}

}  // namespace vetra_dialogs::format_menu
