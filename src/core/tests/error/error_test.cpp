/*
 * Checks that an Error collects context from the cause outwards and renders it in the reverse
 * order, and that with_context lets a good Result through unchanged.
 */
#include "wrenharbor_core/error.hpp"

#include <gtest/gtest.h>

using wrenharbor_core::Error;
using wrenharbor_core::Result;

namespace {
// Gives the tests a failure for empty text and a value otherwise, so both ways through
// with_context start from one function.
Result<int> parse_port(const std::string& text) {
  if (text.empty()) return wrenharbor_core::fail("the port is empty");
  return std::stoi(text);
}
}  // namespace

TEST(Error, ContextChainsRenderOutermostFirst) {
  Error e("no such file");
  e.context("cannot read /x/settings.toml").context("cannot start");
  EXPECT_EQ(e.render(), "cannot start: cannot read /x/settings.toml: no such file");
  EXPECT_EQ(e.outer(), "cannot start");
  EXPECT_EQ(e.root(), "no such file");
  EXPECT_EQ(Error().render(), "");
}

TEST(Error, WithContextOnlyTouchesFailures) {
  auto bad = wrenharbor_core::with_context(parse_port(""), "cannot read the session file");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "cannot read the session file: the port is empty");
  auto good = wrenharbor_core::with_context(parse_port("8080"), "unused");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 8080);
}
