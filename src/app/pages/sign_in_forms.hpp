#pragma once
// The sign-in forms: what a provider needs typed before its sign-in (a password, a server and
// user, S3 keys, an API key, the client of an own Google app, Nextcloud's server address), the
// small field widgets they share, and the closing of a form, which wipes what was typed.
//
// A form lives in `App.password_form` (kinds Password and SshKey) or `App.keys_form` (AccessKeys,
// ApiKey, GoogleApp); its `account` is set while an existing account signs in again, and then the
// fields that the account already fixes are not shown. The forms check only the form of what is
// typed; the engine checks it again and reports what it refuses as an error event.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/records.hpp"
#include "ui/fields.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// The frame of every sign-in form and step: 4 points of space, then the body in a frame of the
// control colour with a margin of 14 and item spacing of 8.
template <class Body>
void form_frame(Body&& body);

// A label ("medium", 13) over a single-line field min(available width, 320) × 32, named by the
// label for a screen reader; hidden for a secret.
widgets::FieldResponse labelled_field(std::string_view label, std::string& text, bool hidden);
// The same field with a hint in the empty field and, for a non-blank text that is not valid,
// "This value is not valid." under it. True when Enter was pressed as the field lost its focus.
bool keys_field(std::string_view label, std::string& text, std::string_view hint, bool hidden, bool valid);
// An icon in the accent colour beside a title and a wrapped text.
void form_note(std::string_view glyph, std::string_view title, std::string_view text);

// `App.password_form`, whatever its account (the add-account page draws the one of a new
// account, the account page the one of its account).
void password_form(App& app);
// `App.keys_form`: the S3 keys form, `api_key_form` or `client_form` by the provider's kind.
void keys_form(App& app);

// What the provider-field form decided in this frame.
struct FieldAnswer {
  std::optional<std::string> accepted;  // the accepted, normalised value when "Sign in" was chosen
  bool cancelled = false;
};
// The body of Nextcloud's server-address form over `field_form`'s typed value.
FieldAnswer provider_field(std::pair<std::string, std::string>& field_form, std::string_view provider_label,
                           const wrenharbor_core::providers::Field& field);

// Closes the form and zeroes every text it held, and what the toolkit kept of the field edited
// last.
void close_form(std::optional<PasswordForm>& form);
// The secrets typed into the open forms (passwords, codes, secret keys, API keys, client
// secrets) and what the toolkit kept of them, zeroed: the controller calls it while the window
// is hidden.
void forget_typed_secrets(App& app);

// The text without Unicode white space at either end, as the engine trims what it is sent; and
// whether nothing is left of it.
std::string trimmed(std::string_view text);
bool blank(std::string_view text);

// Whether the form's typed values may be sent (the button "Sign in" is enabled).
bool form_valid(const PasswordForm& form);

}  // namespace wrenharbor::pages

#include "pages/form_frame.hpp"
