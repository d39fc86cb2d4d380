// The sign-in forms and the field widgets they share.
#include "pages/sign_in_forms.hpp"

#include <algorithm>
#include <variant>

#include "shell/app.hpp"
#include "shell/open.hpp"
#include "pages/sign_in_step.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/google.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/s3.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
namespace providers = wrenharbor_core::providers;
using Kind = providers::SignInKind;
using engine::Command;

constexpr theme::Font TITLE_FONT{theme::Family::Semibold, 15};
constexpr theme::Font INTRO_FONT{theme::Family::Proportional, 13};
constexpr theme::Font SMALL_FONT{theme::Family::Proportional, 12.5f};

void title_and_text(std::string_view provider_label, std::string_view text) {
  const auto& p = theme::palette();
  widgets::label(tf("Sign in to {provider}", {{"provider", provider_label}}), TITLE_FONT, p.text);
  if (!text.empty()) widgets::label(text, INTRO_FONT, p.text_secondary);
}

void small_help(std::string_view text) { widgets::label(text, SMALL_FONT, theme::palette().text_secondary); }

// What the user decided in one pass of a form. The body functions return it, and the form
// functions act on it once the frame is drawn.
enum class Outcome { None, Submit, Cancel };

// "Sign in" and "Cancel"; Enter in a field of a valid form submits it.
Outcome button_row(bool valid, bool entered) {
  ui::space(2);
  ui::begin_row(ui::rtl());
  const bool sign_in = widgets::primary(valid, t("Sign in")).clicked;
  const bool cancel = widgets::secondary(true, t("Cancel")).clicked;
  ui::end_scope();
  // Submitting needs a valid form whether it comes from the button or from Enter, and it wins over
  // a Cancel in the same pass. Enter in an incomplete form does nothing.
  if (valid && (sign_in || entered)) return Outcome::Submit;
  if (cancel) return Outcome::Cancel;
  return Outcome::None;
}

// Sends the command made of the open form's texts, then closes the form, which zeroes them.
template <class Make>
void submit(App& app, std::optional<PasswordForm>& slot, Make&& make) {
  // No account id means that a new account is being added: the add-account state is set and its
  // previous error cleared. A re-sign-in leaves that state alone. The slot must hold a form.
  if (!slot->account) {
    app.adding = true;
    app.add_error.reset();
  }
  // The command has to be built first, since close_form wipes the texts and empties the slot that
  // `make` reads from.
  Command command{make(static_cast<const PasswordForm&>(*slot))};
  close_form(slot);
  app.engine.send(std::move(command));
}

// For an existing account the password alone decides, because the form does not ask for the
// server, user or folder again. A new account also needs a user name, and a key sign-in needs an
// accepted server address and folder.
bool password_valid(const PasswordForm& form, const providers::Provider& provider) {
  if (form.password.empty()) return false;
  if (form.account) return true;
  if (provider.kind.is<Kind::SshKey>()) {
    if (provider.server && !provider.server->accept(form.server)) return false;
    if (!wrenharbor_core::sftp::folder(form.folder)) return false;
  }
  return !blank(form.user);
}

// The keys forms reuse the fields of PasswordForm. Here `server` is the endpoint, `folder` the
// region, `user` the bucket path, `password` the access key ID and `code` the secret key. A new
// key for an existing account checks only the last two.
bool s3_valid(const PasswordForm& form) {
  if (!wrenharbor_core::s3::key_id(form.password) || blank(form.code)) return false;
  if (form.account) return true;
  return wrenharbor_core::s3::endpoint(form.server) && wrenharbor_core::s3::region(form.folder) &&
         wrenharbor_core::s3::bucket_path(form.user);
}

// The API key is typed into `code`; the other text fields stay unused by this form.
bool api_key_valid(const PasswordForm& form) { return wrenharbor_core::s3::key_id(form.code); }

// `password` holds the client ID and `code` the client secret. Both blank is accepted only for an
// existing account and means that it keeps its Google app. A client ID without a secret fails both
// tests.
bool client_valid(const PasswordForm& form) {
  if (wrenharbor_core::google::client_id(form.password) && wrenharbor_core::google::client_secret(form.code))
    return true;
  return form.account && blank(form.password) && blank(form.code);
}

void lock_note(std::string_view title, std::string_view text) { form_note(icons::LOCK, title, text); }

// ---- The forms of the keys kinds ----

Outcome s3_body(PasswordForm& form, std::string_view label) {
  const bool again = form.account.has_value();
  title_and_text(label, again ? t("Type a new access key. The server and the bucket stay the same.")
                              : t("Use storage that works with the S3 protocol, for example Amazon S3, Cloudflare R2, "
                                  "Backblaze B2, Wasabi, Hetzner, or MinIO. The bucket must exist: Wrenharbor does not "
                                  "make buckets."));
  lock_note(t("Wrenharbor keeps the keys on this computer"),
            t("S3 has no sign-in session, so rclone needs the keys for each sync. They stay in the rclone file of "
              "Wrenharbor, and only your user account can read it. Wrenharbor has no server, so nothing goes to "
              "Wrenharbor."));
  ui::space(2);
  bool entered = false;
  if (!again) {
    // The |= evaluates its right side even when `entered` is already true, so every field is
    // drawn. A short-circuiting || would drop the later fields from the frame in which Enter was
    // pressed.
    entered |= keys_field(t("Server address"), form.server, "s3.eu-central-1.amazonaws.com", false,
                          wrenharbor_core::s3::endpoint(form.server).has_value());
    entered |= keys_field(t("Region (only if your provider needs it)"), form.folder, "eu-central-1", false,
                          wrenharbor_core::s3::region(form.folder).has_value());
    entered |= keys_field(t("Bucket, and a folder in it if you want"), form.user, t("bucket/folder"), false,
                          wrenharbor_core::s3::bucket_path(form.user).has_value());
  }
  entered |= keys_field(t("Access key ID"), form.password, "", false, wrenharbor_core::s3::key_id(form.password));
  // Passed as valid so that no message appears under the secret. A blank one is still refused by
  // s3_valid, which keeps the button disabled.
  entered |= keys_field(t("Secret access key"), form.code, "", true, true);
  return button_row(s3_valid(form), entered);
}

Outcome api_key_body(App& app, PasswordForm& form, std::string_view label, const Kind::ApiKey& kind) {
  title_and_text(label, form.account ? t("Type a new API key.") : t(kind.help));
  if (widgets::link(t("Make an API key")).clicked) open_url(app, kind.link);
  lock_note(t("Wrenharbor keeps the key on this computer"),
            tf("{provider} has no sign-in session, so rclone needs the API key for each sync. It stays in the rclone "
               "file of Wrenharbor, and only your user account can read it. Wrenharbor has no server, so nothing goes "
               "to Wrenharbor.",
               {{"provider", label}}));
  ui::space(2);
  // The field shows no error of its own; api_key_valid below decides whether the key can be
  // submitted.
  const bool entered = keys_field(t("API key"), form.code, "", true, true);
  return button_row(api_key_valid(form), entered);
}

Outcome client_body(App& app, PasswordForm& form, std::string_view label, const Kind::GoogleApp& kind) {
  const bool again = form.account.has_value();
  title_and_text(label, again ? t("To use a different Google app, type its client ID and client secret. To keep your "
                                  "Google app, leave both fields empty.")
                              : t(kind.intro));
  std::vector<OutsideStep> steps;
  // Converted to the form that outside_steps draws. The same list serves a new sign-in, where it
  // is always visible, and a re-sign-in, where it folds away.
  for (const auto& step : kind.steps) steps.push_back(OutsideStep{step.text, step.link});
  if (!again) {
    outside_steps(app, steps);
  } else {
    const auto& p = theme::palette();
    ImFont* font = theme::find({theme::Family::Medium, 13});
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(p.text));
    // ImGui takes the id from the part that starts at "###", so the header keeps its open state
    // when the translated title changes with the language.
    const std::string header = std::string(t("How to make a Google app")) + "###google-app-steps";
    // Remembers the top left corner before the header moves the cursor. Together with the item's
    // lower right corner it forms the recorded rectangle.
    const ImRect before(ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos());
    const bool open = ImGui::CollapsingHeader(header.c_str());
    // The colour and the font are popped before the steps are drawn, so that they apply to the
    // header alone. The font is popped only if one was found and pushed, which keeps ImGui's stack
    // balanced.
    ImGui::PopStyleColor();
    if (font != nullptr) ImGui::PopFont();
    ui::record("heading", t("How to make a Google app"), open ? "expanded" : "collapsed", before.Min,
               ImGui::GetItemRectMax());
    if (open) outside_steps(app, steps);
  }
  lock_note(t("Wrenharbor keeps the client secret on this computer"),
            t("rclone needs the client ID and the client secret each time it renews the sign-in. They stay in the "
              "rclone file of Wrenharbor, and only your user account can read it. Wrenharbor has no server, so "
              "nothing goes to Wrenharbor."));
  bool entered = keys_field(t("Client ID"), form.password, "123456789012-abc123.apps.googleusercontent.com", false,
                            wrenharbor_core::google::client_id(form.password));
  entered |= keys_field(t("Client secret"), form.code, "", true, true);
  return button_row(client_valid(form), entered);
}

}  // namespace

// ---- Shared widgets ----

std::string trimmed(std::string_view text) {
  // The catalogue's field check trims Unicode white space as the engine does.
  static constexpr providers::Field any{"", "", "", [](std::string_view) { return true; }};
  // The check accepts everything, so only the trimming of `accept` matters. Should it give no
  // value, the result is an empty string, which blank() counts as blank.
  return any.accept(text).value_or(std::string());
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

widgets::FieldResponse labelled_field(std::string_view label, std::string& text, bool hidden) {
  widgets::label(label, {theme::Family::Medium, 13}, theme::palette().text);
  // At most 320 wide, and narrower when the scope has less room: 500 available gives 320, and 200
  // gives 200.
  return widgets::text_field(label, text, ImVec2(std::min(ui::available_width(), 320.0f), 32), hidden);
}

bool keys_field(std::string_view label, std::string& text, std::string_view hint, bool hidden, bool valid) {
  widgets::label(label, {theme::Family::Medium, 13}, theme::palette().text);
  const auto field =
      widgets::text_field(label, text, ImVec2(std::min(ui::available_width(), 320.0f), 32), hidden, hint);
  // An empty field shows no error, so a fresh form does not open full of red text. The caller
  // works out `valid` before the field is drawn, so the message judges the text as it stood before
  // this frame's typing.
  if (!valid && !blank(text)) widgets::label(t("This value is not valid."), SMALL_FONT, theme::palette().danger);
  return field.entered;
}

void form_note(std::string_view glyph, std::string_view title, std::string_view text) {
  const auto& p = theme::palette();
  beside_icon(glyph, {theme::Family::Icons, 16}, p.accent, 10, [&] {
    // Tightens the gap between the title and the text to 2. It is popped inside the same callback,
    // so the spacing after the note is unaffected.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    widgets::label(title, {theme::Family::Medium, 13}, p.text);
    widgets::label(text, SMALL_FONT, p.text_secondary);
    ImGui::PopStyleVar();
  });
}

bool form_valid(const PasswordForm& form) {
  const providers::Provider* provider = providers::provider(form.provider);
  if (provider == nullptr) return false;
  // Each kind has its own rule, chosen by its position in the variant: 1 and 3 use the password
  // form, 4 the access keys, 5 the API key and 6 the Google app. These are the checks the forms'
  // own buttons use, so both agree. Any other kind has no form here and is never valid.
  switch (provider->kind.index()) {
    case 1:
    case 3: return password_valid(form, *provider);
    case 4: return s3_valid(form);
    case 5: return api_key_valid(form);
    case 6: return client_valid(form);
    default: return false;
  }
}

// ---- Closing ----

void close_form(std::optional<PasswordForm>& form) {
  if (form) {
    // The texts are wiped before the reset, because destroying a string does not overwrite its
    // characters. A new text field in PasswordForm that can hold a secret must be added to this
    // list.
    for (std::string* text : {&form->server, &form->folder, &form->user, &form->password, &form->code})
      widgets::wipe(*text);
    form.reset();
  }
  // Runs for an empty slot too, unlike in forget_typed_secrets, where it depends on something
  // having been typed.
  widgets::forget_edited_text();
}

// Clears the secrets but leaves the forms open, with server, folder and user still filled in. As
// the keys forms reuse these fields, an access key ID or client ID held in `password` is wiped as
// well.
void forget_typed_secrets(App& app) {
  bool any = false;
  for (auto* form : {&app.password_form, &app.keys_form}) {
    if (!*form) continue;
    for (std::string* text : {&(*form)->password, &(*form)->code}) {
      // Has to be read before the wipe, since it records whether there was any text to remove.
      any = any || !text->empty();
      widgets::wipe(*text);
    }
  }
  if (any) widgets::forget_edited_text();
}

// ---- The password and server-key form ----

void password_form(App& app) {
  if (!app.password_form) return;
  const providers::Provider* provider = providers::provider(app.password_form->provider);
  if (provider == nullptr) return;
  const auto* password = provider->kind.get<Kind::Password>();
  const auto* key = provider->kind.get<Kind::SshKey>();
  // Exactly one of the two pointers is set from here on, so `password ? … : key->…` below never
  // follows a null pointer.
  if (password == nullptr && key == nullptr) return;
  // This reference ends with the slot: close_form and submit both empty it, so nothing after them
  // may use `form`.
  PasswordForm& form = *app.password_form;
  const bool again = form.account.has_value();
  const std::string_view label = providers::provider_label(provider->id);

  Outcome outcome = Outcome::None;
  form_frame([&] {
    title_and_text(label, t(password ? password->help : key->help));
    if (provider->resync_keeps_path1)
      form_note(icons::LAPTOP, t("This computer has priority"),
                tf("{provider} keeps no modification times. When a file is different on this computer and online, "
                   "the copy on this computer wins.",
                   {{"provider", label}}));
    if (key != nullptr) {
      form_note(icons::KEY_ROUND, t("Wrenharbor signs in with a key"),
                t("Wrenharbor makes a key for this computer and uses your password one time to add the key to the "
                  "server. Then Wrenharbor deletes the password. To stop the access of this computer, remove its key "
                  "from the server."));
    } else {
      lock_note(t("Wrenharbor does not save your password"),
                t("rclone uses your password on this computer for the sign-in only. Then Wrenharbor deletes it. "
                  "Wrenharbor has no server, so nothing goes to Wrenharbor."));
    }
    ui::space(2);
    bool entered = false;
    // For an existing account only the password is asked, plus the code if the provider has one.
    // The server, user and folder fields are left out, which matches what password_valid skips.
    if (!again) {
      if (key != nullptr && provider->server) {
        entered |= labelled_field(t(provider->server->label), form.server, false).entered;
        small_help(t(provider->server->help));
      }
      entered |= labelled_field(t(password ? password->user_label : key->user_label), form.user, false).entered;
      if (key != nullptr) {
        entered |= labelled_field(t("Folder on the server"), form.folder, false).entered;
        small_help(t("Wrenharbor syncs only this folder. If the folder does not exist, Wrenharbor makes it. Type a "
                     "folder in your home folder, for example Documents, or a full path that starts with /."));
      }
    }
    entered |= labelled_field(t("Password"), form.password, true).entered;
    // Only password providers can have this extra field. Its text is not part of password_valid,
    // so leaving it empty does not block the sign-in.
    if (password != nullptr && password->code_field)
      entered |= labelled_field(t(password->code_field->label), form.code, false).entered;
    // Checked after the fields are drawn, so the button and Enter judge the text including what
    // was typed in this frame.
    outcome = button_row(password_valid(form, *provider), entered);
  });

  // Closing waits until the frame is drawn, because the callback above works on the form inside
  // the slot. After a Cancel, the next line returns before the emptied slot can be read.
  if (outcome == Outcome::Cancel) close_form(app.password_form);
  if (outcome != Outcome::Submit) return;
  if (key != nullptr) {
    // The values go in by position, so their order must match the members of the command. An empty
    // account at the end asks for a new account, and a set one signs that account in again.
    submit(app, app.password_form, [](const PasswordForm& f) {
      return Command::SignInWithKey{f.provider, f.server, f.user, f.password, f.folder, f.account};
    });
  } else {
    submit(app, app.password_form, [](const PasswordForm& f) {
      return Command::SignInWithPassword{f.provider, f.user, f.password, f.code, f.account};
    });
  }
}

// ---- The keys forms ----

void keys_form(App& app) {
  if (!app.keys_form) return;
  const providers::Provider* provider = providers::provider(app.keys_form->provider);
  if (provider == nullptr) return;
  PasswordForm& form = *app.keys_form;
  const std::string_view label = providers::provider_label(provider->id);
  const auto* api = provider->kind.get<Kind::ApiKey>();
  const auto* google = provider->kind.get<Kind::GoogleApp>();
  // Lets through just the three keys kinds. The last branch in the frame and in the sending below
  // can therefore take access keys for granted.
  if (api == nullptr && google == nullptr && !provider->kind.is<Kind::AccessKeys>()) return;

  Outcome outcome = Outcome::None;
  form_frame([&] {
    if (api != nullptr) {
      outcome = api_key_body(app, form, label, *api);
    } else if (google != nullptr) {
      outcome = client_body(app, form, label, *google);
    } else {
      outcome = s3_body(form, label);
    }
  });

  if (outcome == Outcome::Cancel) close_form(app.keys_form);
  if (outcome != Outcome::Submit) return;
  // The same order of tests as in the frame above, so the command matches the form that was drawn
  // and reads the shared fields with that form's meaning.
  if (api != nullptr) {
    submit(app, app.keys_form,
           [](const PasswordForm& f) { return Command::SignInWithApiKey{f.provider, f.code, f.account}; });
  } else if (google != nullptr) {
    submit(app, app.keys_form, [](const PasswordForm& f) {
      return Command::SignInWithClient{f.provider, f.password, f.code, f.account};
    });
  } else {
    submit(app, app.keys_form, [](const PasswordForm& f) {
      // In order: provider, endpoint, region, bucket path, access key ID, secret key and account.
      // Except for the provider and the account, the member names do not say so, because this form
      // borrows them.
      return Command::SignInWithAccessKey{f.provider, f.server, f.folder, f.user, f.password, f.code, f.account};
    });
  }
}

// ---- Nextcloud's server address ----

FieldAnswer provider_field(std::pair<std::string, std::string>& field_form, std::string_view provider_label,
                           const providers::Field& field) {
  const auto& p = theme::palette();
  FieldAnswer answer;
  widgets::label(tf("Sign in to {provider}", {{"provider", provider_label}}), TITLE_FONT, p.text);
  ui::space(6);
  // Worked out before the row is drawn, because the Sign in button needs it to know whether it is
  // enabled.
  const std::optional<std::string> accepted = field.accept(field_form.second);
  bool sign_in = false, cancel = false, entered = false;
  widgets::text_and_actions([&] { widgets::setting_label(t(field.label), t(field.help)); },
                            [&] {
                              sign_in = widgets::primary(accepted.has_value(), t("Sign in")).clicked;
                              cancel = widgets::secondary(true, t("Cancel")).clicked;
                              // A web address gets a wider field than other values: 220 for the
                              // key "url", 140 for any other.
                              const float width = field.key == "url" ? 220.0f : 140.0f;
                              entered = widgets::text_field(t(field.label), field_form.second, ImVec2(width, 32), false)
                                            .entered;
                            });
  // Carries the text as `accept` returned it, not as it was typed. Without a click or Enter both
  // members stay unset and the form remains open. A Cancel counts only if nothing was submitted in
  // the same pass.
  if (accepted && (sign_in || entered)) {
    answer.accepted = accepted;
  } else if (cancel) {
    answer.cancelled = true;
  }
  return answer;
}

}  // namespace wrenharbor::pages
