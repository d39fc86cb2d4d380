#pragma once
// The add-account page's parts that other pages and the tests use: the provider picker's grid,
// whether the picker shows, and what choosing a provider starts.

#include <cstddef>

#include "wrenharbor_core/providers.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// The tile grid for `count` providers in `width` points, with gaps of 10.
struct PickerGrid {
  std::size_t columns = 1;
  std::size_t rows = 0;
  float tile_width = 0;
};
PickerGrid picker_grid(float width, std::size_t count);

// The picker shows unless a new account's sign-in runs or one of its forms is open.
bool picker_shown(const App& app);

// A tile was chosen: the form the provider's sign-in needs opens, or its sign-in starts.
void choose_provider(App& app, const wrenharbor_core::providers::Provider& provider);

}  // namespace wrenharbor::pages
