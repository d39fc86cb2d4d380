#pragma once
// The parts of the Settings page: the row of one setting, the language menu, and the texts
// the page builds from the settings copy.

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

#include "shell/app.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::pages {

// One setting: its title and description at the start, the control at the end. Each row has an
// id scope of its own, so that the remembered width of its control is its own.
template <class Control>
void setting_row(std::string_view title, std::string_view description, Control&& control) {
  ImGui::PushID(title.data(), title.data() + title.size());
  widgets::text_and_actions([&] { widgets::setting_label(title, description); }, control);
  ImGui::PopID();
}

// The language combo box, labelled by the row's title: the system's language first, then every
// language by its own name. A click (on the chosen entry too) sets the language and draws the
// next frame at once.
void language_menu(std::string_view label);

// The number of files that the providers block, over all accounts.
std::size_t blocked_count(const wrenharbor_core::settings::Settings& settings);

// The description of the blocked-files switch, with the count when files are blocked.
std::string blocked_description(std::size_t blocked);

// The footer: the program's version and rclone's, and the renderer's name when known.
std::string footer_text(std::string_view rclone, const std::optional<std::string>& renderer);

}  // namespace wrenharbor::pages
