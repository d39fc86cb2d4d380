// A typed secret lives only in its open form and in the command that carries it: after the
// form is submitted or cancelled, or the window hides, no byte of it is left in the App, in our
// form's texts or in the toolkit's input state (its edit buffers, undo history and queue of
// typed characters), and it never reaches the activity list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../../shell/tests/shell_fixture.hpp"
#include "page_window.hpp"
#include "pages/pages.hpp"
#include "pages/sign_in_again.hpp"

namespace pages_test {
namespace {

using namespace shell_test;
using engine::Command;

// Whether the bytes hold the text, as UTF-8 or as the toolkit's 16-bit characters.
bool holds(const void* data, std::size_t size, std::string_view secret) {
  if (data == nullptr || size < secret.size()) return false;
  const auto* bytes = static_cast<const char*>(data);
  if (std::search(bytes, bytes + size, secret.begin(), secret.end()) != bytes + size) return true;
  std::vector<ImWchar> wide(secret.begin(), secret.end());
  const auto* chars = static_cast<const ImWchar*>(data);
  const std::size_t count = size / sizeof(ImWchar);
  return std::search(chars, chars + count, wide.begin(), wide.end()) != chars + count;
}

template <class T>
bool holds(const ImVector<T>& vector, std::string_view secret) {
  return holds(vector.Data, static_cast<std::size_t>(vector.Capacity) * sizeof(T), secret);
}

// Everything the toolkit keeps of an edited text: the context itself (undo history, temporary
// buffers, the input state's fields) and the buffers it owns.
bool toolkit_holds(ImGuiContext& g, std::string_view secret) {
  return holds(&g, sizeof g, secret) || holds(g.InputTextState.TextW, secret) ||
         holds(g.InputTextState.TextA, secret) || holds(g.InputTextState.InitialTextA, secret) ||
         holds(g.IO.InputQueueCharacters, secret);
}

bool form_holds(const std::optional<wrenharbor::PasswordForm>& form, std::string_view secret) {
  if (!form) return false;
  for (const std::string* text : {&form->server, &form->folder, &form->user, &form->password, &form->code})
    if (holds(text->data(), text->capacity(), secret)) return true;
  return false;
}

bool activity_holds(const App& app, std::string_view secret) {
  for (const auto& entry : app.activity)
    if (entry.text.find(secret) != std::string::npos) return true;
  return false;
}

enum class Close { Submit, Cancel, Hide };

// Closes the open form: Enter hands it in, Cancel drops it, or the window's close hides the window.
void close_form(PageWindow& window, Close close) {
  wrenharbor::Viewport viewport;
  switch (close) {
    case Close::Submit: window.enter(); break;
    case Close::Cancel: window.click("button", "Cancel"); break;
    case Close::Hide:
      viewport.close_requested = true;
      window.frame(viewport);
      break;
  }
}

TEST(TypedSecrets, AreGoneFromEveryBufferOfTheWindowAfterSubmitCancelAndHide) {
  struct Case {
    const char* tile;
    const char* field;
    const char* secret;
  } cases[] = {
      {"MEGA", "Password", "Pw-9s!x"},                                      // within the string object
      {"MEGA", "Password", "a much longer pass phrase that lives on the heap 42"},  // grows twice
      {"pixeldrain", "API key", "pd-KEY-0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    for (Close close : {Close::Submit, Close::Cancel, Close::Hide}) {
      SCOPED_TRACE(std::string(c.tile) + " " + c.secret + " " + std::to_string(static_cast<int>(close)));
      Wired wired;
      App& app = *wired.app;
      app.tray = std::make_unique<RecordingTray>();
      PageWindow window(app, [](App& a) { wrenharbor::pages::add_account(a); });
      ImGuiContext& g = *window.context();
      window.click("button", c.tile);
      if (std::string_view(c.tile) == "MEGA") window.type("Email", "marta@example.com");
      window.type(c.field, c.secret);
      // The test sees the secret where it is while the form is open.
      ASSERT_TRUE(toolkit_holds(g, c.secret));
      ASSERT_TRUE(form_holds(app.password_form, c.secret) || form_holds(app.keys_form, c.secret));
      // The toolkit's settings file never holds what is typed.
      EXPECT_EQ(std::string_view(ImGui::SaveIniSettingsToMemory()).find(c.secret), std::string_view::npos);

      close_form(window, close);
      if (close == Close::Hide) {
        EXPECT_FALSE(app.shown);
      }
      window.frames(2);
      EXPECT_FALSE(toolkit_holds(g, c.secret));
      EXPECT_FALSE(holds(&app, sizeof app, c.secret));
      EXPECT_FALSE(form_holds(app.password_form, c.secret));
      EXPECT_FALSE(form_holds(app.keys_form, c.secret));
      EXPECT_FALSE(activity_holds(app, c.secret));

      const auto sent = wired.sent();
      if (close == Close::Submit) {
        // The command is the one place it goes.
        ASSERT_EQ(sent.size(), 1u);
        const auto* password = sent[0].get<Command::SignInWithPassword>();
        const auto* key = sent[0].get<Command::SignInWithApiKey>();
        EXPECT_EQ(password ? password->password : key ? key->key : "", c.secret);
        EXPECT_FALSE(app.password_form || app.keys_form);
      } else {
        EXPECT_TRUE(sent.empty());
      }
      if (close == Close::Cancel) {
        EXPECT_FALSE(app.password_form || app.keys_form);
      }
      if (close == Close::Hide && std::string_view(c.tile) == "MEGA") {
        // Only the secret goes: the user name typed stays for when the window is back.
        ASSERT_TRUE(app.password_form);
        EXPECT_EQ(app.password_form->user, "marta@example.com");
        EXPECT_TRUE(app.password_form->password.empty());
      }
    }
  }
}

TEST(TypedSecrets, AFormOfAnAccountThatWasSignedOutIsWiped) {
  Wired wired;
  App& app = *wired.app;
  auto account = shell_test::account("a1");
  account.provider = "sftp";
  account.needs_sign_in = true;
  wired.feed(settings_event({account}));
  PageWindow window(app, [](App& a) {
    if (a.settings && !a.settings->accounts.empty()) wrenharbor::pages::sign_in_again_card(a, a.settings->accounts[0]);
  });
  window.click("button", "Sign in again");
  window.type("Password", "Pw-gone-1");
  ASSERT_TRUE(toolkit_holds(*window.context(), "Pw-gone-1"));
  wired.feed(settings_event({}));  // signed out elsewhere meanwhile
  window.frames(2);
  EXPECT_FALSE(app.password_form);
  EXPECT_FALSE(toolkit_holds(*window.context(), "Pw-gone-1"));
  EXPECT_FALSE(holds(&app, sizeof app, "Pw-gone-1"));
}

TEST(TypedSecrets, AnAnswerIsGoneOnceSentOrCancelledOrTheWindowHides) {
  for (Close close : {Close::Submit, Close::Cancel, Close::Hide}) {
    SCOPED_TRACE(static_cast<int>(close));
    Wired wired;
    App& app = *wired.app;
    app.tray = std::make_unique<RecordingTray>();
    PageWindow window(app, [](App& a) { wrenharbor::pages::add_account(a); });
    ImGuiContext& g = *window.context();
    wired.feed(engine::Event{engine::Event::SignIn{
        {wrenharbor_core::signin::SignInStep::Question{"config_2fa", "", "", std::nullopt}}}});
    window.type("Answer", "417302");
    ASSERT_TRUE(toolkit_holds(g, "417302"));
    close_form(window, close);
    window.frame();
    EXPECT_FALSE(toolkit_holds(g, "417302"));
    EXPECT_FALSE(holds(&app, sizeof app, "417302"));
    const auto sent = wired.sent();
    if (close == Close::Submit) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].get<Command::AnswerConfig>()->answer, "417302");
    }
  }
}

}  // namespace
}  // namespace pages_test
