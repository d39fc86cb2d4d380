/*
 * Checks the life of one frame's record: begin_record empties it, record adds to it and
 * find_recorded searches it by role and label together.
 */
#include "ui/record.hpp"

#include <gtest/gtest.h>

namespace wrenharbor::ui {
namespace {

TEST(Record, EachFrameStartsEmptyAndFindsWidgetsByRoleAndLabel) {
  begin_record();
  record("button", "Sync now", "", {10, 10}, {90, 30});
  record("button", "Sync now", "disabled", {10, 40}, {90, 60});
  record("link", "Sync now", "", {10, 70}, {90, 80});
  ASSERT_EQ(recorded().size(), 3u);
  const Drawn* link = find_recorded("link", "Sync now");
  // Stops the test here if nothing was found, before the next line reads through the pointer.
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->min.y, 70);
  // The first of two equal widgets is found.
  EXPECT_EQ(find_recorded("button", "Sync now")->state, "");
  EXPECT_EQ(find_recorded("switch", "Sync now"), nullptr);
  begin_record();
  EXPECT_TRUE(recorded().empty());
}

}  // namespace
}  // namespace wrenharbor::ui
