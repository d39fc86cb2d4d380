// The sign-in helpers: rclone's configuration answers, expired credentials, Google's checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wrenharbor_core/google.hpp"
#include "wrenharbor_core/signin.hpp"

namespace {

using namespace wrenharbor_core::signin;
using nlohmann::json;

// Runs tables of sample input through the sign-in helpers. config_step turns a JSON answer from
// rclone into one of three outcomes (done, continue, question), and expired looks for signs of a
// rejected sign-in in error text. The Google checks judge a typed client id and secret by their
// form alone. Each table prints its input on failure, which identifies the row.
TEST(ConfigStep, Table) {
  struct Case {
    json answer;
    ConfigStep expected;
  };
  // State decides first: unless it is a non-empty string the step is Done, even with an Option
  // present. After that an Option object makes a Question, and anything else continues with
  // Result, or "" when there is none. Fields of the wrong type become empty text, so the Name 5
  // yields "" and not an error.
  const Case cases[] = {
      {json::parse(R"({"Option": {"Name": "x"}})"), {ConfigStep::Done{}}},
      {json::parse(R"({"State": 3, "Option": {"Name": "x"}})"), {ConfigStep::Done{}}},
      {json::parse(R"({"State": "", "Result": "r"})"), {ConfigStep::Done{}}},
      {json::parse(R"([1, 2])"), {ConfigStep::Done{}}},
      {json::parse(R"({"State": "s1", "Option": "text", "Result": "ok"})"), {ConfigStep::Continue{"s1", "ok"}}},
      {json::parse(R"({"State": "s1", "Option": null})"), {ConfigStep::Continue{"s1", ""}}},
      {json::parse(R"({"State": "*oauth", "Option": {"Name": "config_is_local", "Help": "Use web browser?"},
                       "Error": "bad"})"),
       {ConfigStep::Question{"*oauth", "config_is_local", "Use web browser?", "bad"}}},
      {json::parse(R"({"State": "q", "Option": {"Name": 5}})"), {ConfigStep::Question{"q", "", "", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(config_step(c.answer), c.expected) << c.answer.dump();
}

TEST(Expired, Markers) {
  struct Case {
    const char* text;
    bool expired;
  };
  // Case is ignored for some markers and not for others: "INVALID_GRANT" counts, but "API ERROR
  // ACCESSDENIED" does not, though "API error AccessDenied" does. "401 unauthorized" alone is not
  // enough either.
  const Case cases[] = {
      {"oauth2: \"INVALID_GRANT\" token expired", true},
      {"couldn't list: API error AccessDenied: Access Denied (ListObjects)", true},
      {"API ERROR ACCESSDENIED", false},
      {"operation ListObjects failed", false},
      {"401 unauthorized", false},
      {"UnauthorizedError: no", true},
      {"ssh: unable to authenticate, attempted methods [none password]", true},
      {"pd api: authentication failed", true},
      {"Trust Token expired", true},
      {"Sign in failed: whatever", true},
      {"run rclone config reconnect remote:", true},
      {"invalid 'access_token' given", true},
      {"api error SignatureDoesNotMatch", true},
      {"connection refused", false},
      {"file \xff\xfe: oauth2: \"INVALID_GRANT\"", true},  // bytes that are no UTF-8 do not stop the lower-casing
      {"\xC3\x89X\xff SSH: UNABLE TO AUTHENTICATE", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(expired(c.text), c.expired) << c.text;
}

TEST(SignInStep, IsIdle) {
  EXPECT_TRUE(SignInStep{}.is_idle());
  EXPECT_FALSE(SignInStep{SignInStep::Working{"acct"}}.is_idle());
  SignInStep pick{SignInStep::PickDrive{"onedrive", {Drive{"d1", "Personal"}}, std::nullopt}};
  // Guards the next line, which dereferences the same pointer.
  ASSERT_NE(pick.get<SignInStep::PickDrive>(), nullptr);
  EXPECT_EQ(pick.get<SignInStep::PickDrive>()->drives.front().name, "Personal");
}

TEST(Google, ClientId) {
  namespace google = wrenharbor_core::google;
  struct Case {
    const char* typed;
    bool ok;
  };
  // Accepted is digits, one hyphen, then ASCII letters or digits, then the suffix in exact lower
  // case. Both parts must be non-empty, and surrounding white space, a newline included, is
  // ignored.
  const Case cases[] = {
      {"123456-abcDEF09.apps.googleusercontent.com", true},
      {"  123-a.apps.googleusercontent.com\n", true},
      {"-abc.apps.googleusercontent.com", false},
      {"123-.apps.googleusercontent.com", false},
      {"123-ab_c.apps.googleusercontent.com", false},
      {"123-abc.APPS.GOOGLEUSERCONTENT.COM", false},
      {"12a-abc.apps.googleusercontent.com", false},
      {"123-abc-def.apps.googleusercontent.com", false},
      {"123abc.apps.googleusercontent.com", false},
      {".apps.googleusercontent.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(google::client_id(c.typed), c.ok) << c.typed;
}

TEST(Google, ClientSecret) {
  namespace google = wrenharbor_core::google;
  std::string two_byte;
  // Gives 100 characters in 200 bytes, to show that non-ASCII letters are accepted.
  for (int i = 0; i < 100; ++i) two_byte += "\xC3\xA9";
  struct Case {
    std::string typed;
    bool ok;
  };
  // 256 is the longest accepted length. Outer spaces are trimmed, but white space or a control
  // character inside is refused, including U+0085 and U+2003. The literals are split before "b"
  // because a hex escape would otherwise take that letter as another digit.
  const Case cases[] = {
      {std::string(256, 'x'), true},  {std::string(257, 'x'), false}, {two_byte, true},
      {" GOCSPX-abc ", true},         {"a\tb", false},                {"a b", false},
      {"a\xC2\x85" "b", false},       {"a\x7f", false},               {"   ", false},
      {"a\xE2\x80\x83" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(google::client_secret(c.typed), c.ok) << c.typed;
}

}  // namespace
