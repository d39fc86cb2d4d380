#pragma once
// The pages the window's drawing step and the main layout route to. Each is drawn once per
// frame into the current toolkit window, over the widget kit (`ui/widgets.hpp`): it reads the
// `App`, records the user's clicks while it draws and applies them after its pass, and reaches
// the engine only through `App::engine.send`. One page, card or dialog per file in this folder;
// the cards and helpers a page is made of are declared in headers of their own beside it.

#include <string_view>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
struct Viewport;
}  // namespace wrenharbor

namespace wrenharbor::pages {

// The side panel and the central panel with the page of `App.page`.
void main_layout(App& app, Viewport& viewport);
void sidebar(App& app, Viewport& viewport);

// The central panel's pages.
void overview(App& app);
void activity(App& app);
void settings(App& app);
void account_page(App& app, const wrenharbor_core::settings::Account& account);
void add_account(App& app);

// The whole-window pages that replace the main layout.
void welcome(App& app, Viewport& viewport);
void fatal(App& app, Viewport& viewport, std::string_view text);

// The provider picker with the sign-in steps and forms that replace it (welcome page and
// add-account page), and the steps for leaving a provider's own sync app.
void sign_in(App& app);
void official_app_steps(App& app);

// The conflicts dialog of `App.conflicts_for`, drawn over the page while it is set.
void conflicts_dialog(App& app);

}  // namespace wrenharbor::pages
