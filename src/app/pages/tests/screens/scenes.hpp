#pragma once
// The scenes of the pages' screenshots. Each page's file registers its scenes by name with
// a function that sets up the App (its state and `page`); the screens program draws every
// scene through the window's drawing step in light and dark, English and Arabic.
//
//   const bool registered = pages_screens::add_scene("overview", [](pages_screens::Stage& stage) {
//     pages_test::populate(stage.wired, stage.home);
//   });

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/tests/shell_fixture.hpp"

namespace pages_screens {

// What a scene sets up: a fresh App with its engine channels, in a home folder of its own.
struct Stage {
  shell_test::Wired& wired;
  wrenharbor::App& app;
  std::filesystem::path home;
  // Wheel notches to scroll the page under the middle of the central panel before the shot.
  int wheel = 0;
};

using Setup = std::function<void(Stage&)>;

struct Scene {
  std::string name;
  Setup setup;
};

// Adds a scene (at static initialisation); returns true so that it can start a constant.
bool add_scene(std::string name, Setup setup);
const std::vector<Scene>& scenes();

}  // namespace pages_screens
