#pragma once
// What the pages' headless tests share: whole frames of the window (controller and drawing)
// over an App whose engine end the test holds, and the record's widgets found and pressed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/tests/headless_frame.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/record.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace pages_test {

using shell_test::App;
using shell_test::HeadlessFrame;
using wrenharbor::ui::Drawn;

// The recorded widget of that role and label; a test failure (and an empty widget) when none.
inline Drawn find(std::string_view role, std::string_view label) {
  if (const Drawn* drawn = wrenharbor::ui::find_recorded(role, label)) return *drawn;
  ADD_FAILURE() << role << " \"" << label << "\" was not drawn";
  return Drawn{};
}

// Every recorded widget of that role and label, in drawing order.
inline std::vector<Drawn> find_all(std::string_view role, std::string_view label) {
  std::vector<Drawn> found;
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == role && d.label == label) found.push_back(d);
  return found;
}

inline bool drawn(std::string_view role, std::string_view label) {
  return wrenharbor::ui::find_recorded(role, label) != nullptr;
}

inline bool disabled(const Drawn& widget) { return widget.state.find("disabled") != std::string::npos; }

// Points at the widget, presses and releases over three frames, then draws one more frame
// (the click takes effect after the pass it was made in).
inline void click(HeadlessFrame& headless, App& app, const Drawn& widget) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((widget.min.x + widget.max.x) / 2, (widget.min.y + widget.max.y) / 2);
  headless.run(app);
  io.MouseDown[0] = true;
  headless.run(app);
  io.MouseDown[0] = false;
  headless.run(app);
  io.MousePos = ImVec2(-1000, -1000);
  headless.run(app);
}

// The language for one test.
struct Language {
  explicit Language(const char* code) { wrenharbor_core::i18n::set_language(code); }
  ~Language() { wrenharbor_core::i18n::set_language(""); }
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;
};

// A button label with its icon: the glyph, two spaces, the text.
inline std::string with_glyph(std::string_view glyph, std::string_view text) {
  return std::string(glyph) + "  " + std::string(text);
}

}  // namespace pages_test
