// The provider catalogue.
#include <algorithm>
#include <array>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::providers {

// Keeps the fixed table of storage providers and answers lookups over it, by id or by the type and
// vendor of an rclone remote. The table is a static inside catalogue(), built on the first call
// and never changed, so the pointers and the span handed out stay valid while the program runs.
// The lists for display are vectors of pointers into that same table. Text typed for a server
// address goes through Field::accept, which relies on the two validators that come first here.
bool sftp_server(std::string_view text) { return sftp::server(text).has_value(); }
bool nextcloud_server(std::string_view text) { return nextcloud::server(text).has_value(); }

// Gives back the trimmed text as typed, not the form the validator parsed. Empty or blank input is
// refused, and so is every input to a field that has no validator.
std::optional<std::string> Field::accept(std::string_view typed) const {
  const std::string_view trimmed = settings::trim_space(typed);
  if (trimmed.empty() || validator == nullptr || !validator(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

// An empty optional means that the key is absent, which provider_of_remote tells apart from a key
// with another value.
std::optional<std::string_view> Provider::option(std::string_view key) const {
  for (const auto& [name, value] : options)
    if (name == key) return value;
  return std::nullopt;
}

namespace {

constexpr Option DRIVE_OPTIONS[] = {{"scope", "drive"}, {"skip_gdocs", "true"}};
constexpr Option ICLOUD_OPTIONS[] = {{"service", "drive"}};
// This entry is also what provider_of_remote compares with a remote's vendor, so without it a
// Nextcloud remote would no longer be recognised.
constexpr Option NEXTCLOUD_OPTIONS[] = {{"vendor", "nextcloud"}};
constexpr Option S3_OPTIONS[] = {{"no_check_bucket", "true"}};
constexpr std::string_view MEGA_SESSION_KEYS[] = {"session_id", "master_key"};

// The order matters: the API, the scope and the client all belong to the project made in the first
// step. The last step has no link because it continues in Wrenharbor itself.
const GuideStep GOOGLE_STEPS[] = {
    {"Make a new project in Google Cloud, for example \"Wrenharbor\".",
     "https://console.cloud.google.com/projectcreate"},
    {"Select the new project at the top of the page. Then enable the Google Drive API.",
     "https://console.cloud.google.com/apis/library/drive.googleapis.com"},
    {"Start the Google Auth Platform. Type an app name and your email, and select \"External\" as the audience.",
     "https://console.cloud.google.com/auth/overview"},
    {"Add the scope https://www.googleapis.com/auth/drive, and save.", "https://console.cloud.google.com/auth/scopes"},
    {"Publish the app. If you do not publish it, Google ends the sign-in after 7 days.",
     "https://console.cloud.google.com/auth/audience"},
    {"Make an OAuth client of the type \"Desktop app\". Copy its client ID and its client secret.",
     "https://console.cloud.google.com/auth/clients/create"},
    {"Paste them below, and click Sign in. Google shows that it did not verify the app: this is correct, because "
     "you made it. Click \"Advanced\", then the name of your app.",
     std::nullopt},
};

const Field NEXTCLOUD_FIELD{"url", "Server address", "The address of your Nextcloud, for example cloud.example.com.",
                            &nextcloud_server};
const Field SFTP_FIELD{"host", "Server address",
                       "The address of your SFTP server, for example files.example.com. Add the port if it is not "
                       "22, for example files.example.com:2222.",
                       &sftp_server};

// Uses one string as both the provider's id and its rclone type, so it suits only providers where
// the two are equal. Nextcloud, with the id "nextcloud" and the type "webdav", needs a full
// record.
Provider browser(std::string_view id, std::string_view label) {
  return Provider{SignInKind{SignInKind::Browser{}}, id, id, label, {}, std::nullopt, true, false};
}

// The length is part of the type here and in the static below; a fifteenth record needs both
// numbers raised, or the code does not compile.
const std::array<Provider, 14>& catalogue() {
  static const std::array<Provider, 14> records = {
      browser("onedrive", "OneDrive"),
      Provider{SignInKind{SignInKind::GoogleApp{
                   "Wrenharbor signs in with a Google app of your own. Make the app one time in Google Cloud, with "
                   "these steps. Only you use the app, so Google does not review it.",
                   GOOGLE_STEPS}},
               "drive", "drive", "Google Drive", DRIVE_OPTIONS, std::nullopt, true, false},
      browser("dropbox", "Dropbox"),
      browser("box", "Box"),
      browser("pcloud", "pCloud"),
      browser("kdrive", "kDrive"),
      browser("hidrive", "HiDrive"),
      browser("yandex", "Yandex Disk"),
      Provider{SignInKind{SignInKind::Password{
                   std::nullopt, "apple_id", "password", "Apple ID",
                   "Use your normal Apple Account password, not an app-specific password. On your iPhone, turn on "
                   "Settings > Apple Account > iCloud > Access iCloud Data on the Web.",
                   {}}},
               "iclouddrive", "iclouddrive", "iCloud Drive", ICLOUD_OPTIONS, std::nullopt, true, false},
      Provider{SignInKind{SignInKind::Password{
                   SignInKind::Password::CodeField{"2fa", "Two-factor code (only if your account uses it)"}, "user",
                   "pass", "Email", "Use the email and the password of your MEGA account.", MEGA_SESSION_KEYS}},
               "mega", "mega", "MEGA", {}, std::nullopt, true, true},
      Provider{SignInKind{SignInKind::LoginFlow{}}, "nextcloud", "webdav", "Nextcloud", NEXTCLOUD_OPTIONS,
               NEXTCLOUD_FIELD, true, false},
      Provider{SignInKind{SignInKind::SshKey{"User name",
                                             "The server must accept a sign-in with a password and with an SSH key."}},
               "sftp", "sftp", "SFTP", {}, SFTP_FIELD, true, false},
      Provider{SignInKind{SignInKind::AccessKeys{}}, "s3", "s3", "S3", S3_OPTIONS, std::nullopt, true, false},
      Provider{SignInKind{SignInKind::ApiKey{
                   "api_key",
                   "Wrenharbor syncs the filesystem of pixeldrain. It needs the Prepaid plan or a Pro subscription. "
                   "Make an API key on the website of pixeldrain, then paste it here.",
                   PIXELDRAIN_API_KEYS}},
               "pixeldrain", "pixeldrain", "pixeldrain", {}, std::nullopt, true, false},
  };
  return records;
}

}  // namespace

std::span<const Provider> all() { return catalogue(); }

// An unknown id gives null. The search is exact, including case.
const Provider* provider(std::string_view id) {
  for (const auto& record : catalogue())
    if (record.id == id) return &record;
  return nullptr;
}

// For an unknown id the result is the id itself, a view of the caller's own text, so it must not
// be kept longer than that text.
std::string_view provider_label(std::string_view id) {
  const Provider* record = provider(id);
  return record != nullptr ? record->label : id;
}

// The vendor must agree on both sides: a remote with a vendor needs a record with the same one,
// and a remote without a vendor matches only a record that has none. So "webdav" with "nextcloud"
// finds Nextcloud, "webdav" without a vendor finds nothing, and "drive" without a vendor finds
// Google Drive. The first match in table order wins.
const Provider* provider_of_remote(std::string_view rclone_type, std::optional<std::string_view> vendor) {
  for (const auto& record : catalogue()) {
    if (record.rclone_type != rclone_type) continue;
    const auto own = record.option("vendor");
    if (vendor ? (own && *own == *vendor) : !own) return &record;
  }
  return nullptr;
}

// Keeps the order of the table; picker_order sorts its own copy of this list.
std::vector<const Provider*> available_providers() {
  std::vector<const Provider*> list;
  for (const auto& record : catalogue())
    if (record.available) list.push_back(&record);
  return list;
}

std::vector<const Provider*> picker_order() {
  auto list = available_providers();
  // Comparing lowered labels puts "iCloud Drive" between "HiDrive" and "kDrive"; plain byte order
  // would put both lower-case names after "Yandex Disk". Equal labels keep their table order
  // because the sort is stable.
  std::stable_sort(list.begin(), list.end(), [](const Provider* a, const Provider* b) {
    return settings::lower(a->label) < settings::lower(b->label);
  });
  return list;
}

}  // namespace wrenharbor_core::providers
