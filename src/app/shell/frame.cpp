// The frame's drawing: visibility, then the routed page.

#include "shell/frame.hpp"

#include <imgui.h>

#include "pages/pages.hpp"
#include "shell/app.hpp"
#include "ui/bidi.hpp"
#include "ui/record.hpp"

namespace wrenharbor {

Route route(const App& app) {
  if (app.fatal) return Route::Fatal;
  if (app.settings && app.settings->accounts.empty()) return Route::Welcome;
  return Route::Main;
}

void draw_frame(App& app, Viewport& viewport) {
  ui::begin_record();
  // A window that the controller hid stays hidden, whatever else asked to show it.
  if (!app.shown) viewport.send(ViewportCommand::Invisible);
  // A change of language mirrors the window from this frame on.
  bidi::apply();

  const ImGuiViewport* main = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(main->WorkPos);
  ImGui::SetNextWindowSize(main->WorkSize);
  // The page fills the window edge to edge: no rounded corners, no border of its own, and no
  // padding (which would clip the panels' fills short of the edges).
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##wrenharbor", nullptr, flags);
  ImGui::PopStyleVar(3);
  switch (route(app)) {
    case Route::Fatal: pages::fatal(app, viewport, *app.fatal); break;
    case Route::Welcome: pages::welcome(app, viewport); break;
    case Route::Main: pages::main_layout(app, viewport); break;
  }
  ImGui::End();

  // Last, so that a dialog asked for while this frame drew is shown in it.
  app.dialogs.show_pending(viewport.frame);
}

}  // namespace wrenharbor
