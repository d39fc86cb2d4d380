#pragma once
// The drawing half of a frame, after the controller: the page chosen by the state, drawn
// into one window that fills the viewport. Runs in a headless frame just as in the window.

#include <cstdint>

namespace wrenharbor {

struct App;
struct Viewport;

// Which page the frame shows: the fatal page while a fatal error is held, the welcome page
// while the settings hold no account, else the main layout (also before the first settings).
enum class Route : std::uint8_t { Fatal, Welcome, Main };
Route route(const App& app);

// Draws one frame between ImGui::NewFrame and ImGui::Render.
void draw_frame(App& app, Viewport& viewport);

}  // namespace wrenharbor
