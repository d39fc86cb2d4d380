#pragma once
// The one way the application opens a folder, a file or a web page with the desktop:
// its opener ("xdg-open") is started with the one argument, without a shell and without
// waiting. Only an absolute local path or an http(s) address is handed over: a text from
// elsewhere (a login flow, a release feed) that is an option or another kind of address is
// refused with an activity entry.

#include <string_view>

namespace wrenharbor {

struct App;

// An absolute local path ("/…") or an address beginning with "http://" or "https://"
// (scheme in any case) with something after it.
bool may_open(std::string_view target);

void open_in_file_manager(App& app, std::string_view target);
// The same operation, for web pages.
inline void open_url(App& app, std::string_view url) { open_in_file_manager(app, url); }

}  // namespace wrenharbor
