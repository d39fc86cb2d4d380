#pragma once
// The frame of a page that fills the whole window (welcome, fatal): the background colour edge
// to edge and one vertical scroll area over it.

#include <functional>
#include <string_view>

namespace wrenharbor::pages {

void whole_window_page(std::string_view id, const std::function<void()>& body);

}  // namespace wrenharbor::pages
