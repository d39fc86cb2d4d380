// The key forms' checks for S3-compatible storage, the provider name and region rclone
// needs, and the sentences for its errors.
#include "wrenharbor_core/s3.hpp"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/nextcloud.hpp"

namespace wrenharbor_core::s3 {

namespace {

// Plain ranges do not depend on the locale, and they refuse the bytes of non-ASCII letters.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto cut = text.find(at);
    // Without a further separator cut is npos, and substr then takes the whole rest as the last
    // part.
    parts.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    text.remove_prefix(cut + 1);
  }
}

// The length check comes first, so front() and back() below have a character to read. Capitals and
// underscores pass, also at the ends; "-photos" and "photos." do not.
bool valid_bucket(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  for (char c : bucket) {
    if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  const auto edge = [](char c) { return c == '.' || c == '-'; };
  return !edge(bucket.front()) && !edge(bucket.back());
}

// An empty segment comes from a doubled slash, and "." and ".." would be steps in a path instead
// of names. Spaces are allowed inside a name but not at its ends.
bool valid_folder_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  if (settings::trim_space(segment) != segment) return false;
  if (settings::has_control(segment)) return false;
  return segment.find(':') == std::string_view::npos && segment.find('\\') == std::string_view::npos;
}

// The dot before the domain must be there: "s3.amazonaws.com" matches, "notamazonaws.com" and the
// bare "amazonaws.com" do not. The size comparison also keeps the index from wrapping below zero.
bool ends_with_domain(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The storage domains of the vendors whose S3 service rclone names, from their public
// endpoint lists. The first match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> vendor_domains{{
    {"AWS", "amazonaws.com"},
    {"Cloudflare", "r2.cloudflarestorage.com"},
    {"Wasabi", "wasabisys.com"},
    {"Hetzner", "your-objectstorage.com"},
    {"DigitalOcean", "digitaloceanspaces.com"},
    {"Scaleway", "scw.cloud"},
    {"Synology", "s3.synologyc2.net"},
}};

// Kept out of the table above, so vendor() answers "Other" for this domain; region_of() tests for
// it separately.
constexpr std::string_view backblaze_domain = "backblazeb2.com";

// Label `from_end` (1 = the last label) of the host, when there is one and it is not empty.
std::optional<std::string> label_from_end(const std::vector<std::string_view>& labels, std::size_t from_end) {
  // Zero would index one past the last label, and a count above the size would wrap around.
  if (from_end == 0 || labels.size() < from_end) return std::nullopt;
  std::string_view label = labels[labels.size() - from_end];
  if (label.empty()) return std::nullopt;
  return std::string(label);
}

}  // namespace

// Spaces around the ID are accepted, spaces inside are not. The answer is only yes or no; the
// trimmed text is not handed back.
bool key_id(std::string_view text) {
  const std::string_view trimmed = settings::trim_space(text);
  return !trimmed.empty() && !settings::has_space_or_control(trimmed);
}

// Gives the bucket with its optional folder, without outer spaces and slashes: "
// /my-bucket/photos/2024/ " becomes "my-bucket/photos/2024".
std::optional<std::string> bucket_path(std::string_view text) {
  std::string_view path = settings::trim_space(text);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);

  const auto slash = path.find('/');
  // With no slash the whole path is the bucket. An empty path fails here on its length.
  if (!valid_bucket(path.substr(0, slash))) return std::nullopt;
  if (slash != std::string_view::npos) {
    // Only outer slashes were stripped, so "my-bucket/a//b" still yields an empty segment and is
    // refused.
    for (std::string_view segment : split(path.substr(slash + 1), '/')) {
      if (!valid_folder_segment(segment)) return std::nullopt;
    }
  }
  return std::string(path);
}

// Empty input is valid and gives an empty string; none means that the text cannot be a region.
std::optional<std::string> region(std::string_view text) {
  const std::string_view trimmed = settings::trim_space(text);
  if (trimmed.size() > 32) return std::nullopt;
  for (char c : trimmed) {
    if (!ascii_alnum(c) && c != '-' && c != '_') return std::nullopt;
  }
  return std::string(trimmed);
}

// nextcloud::server() does the general normalising; the checks here then narrow its result to a
// scheme and a server with an optional port.
std::optional<std::string> endpoint(std::string_view text) {
  auto normalised = nextcloud::server(text);
  if (!normalised) return std::nullopt;
  const auto scheme_end = normalised->find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  const std::string_view authority = std::string_view(*normalised).substr(scheme_end + 3);
  // An S3 endpoint is a server, never a folder on one.
  if (authority.find('/') != std::string_view::npos) return std::nullopt;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    // from_chars does not accept a plus sign, so one is skipped before the number is parsed.
    if (!port.empty() && port.front() == '+') port.remove_prefix(1);
    if (port.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port must be a number from 1 to 65535: "80x" stops before the end, "70000" is too
    // large, and a number too long for unsigned sets the error.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  }
  return normalised;
}

std::string host(std::string_view endpoint) {
  if (const auto at = endpoint.find("://"); at != std::string_view::npos) endpoint.remove_prefix(at + 3);
  return std::string(endpoint.substr(0, endpoint.find(':')));
}

// The returned name is a view of constant text, so it stays valid after the endpoint is gone.
std::string_view vendor(std::string_view endpoint) {
  const std::string name = host(endpoint);
  for (const auto& [vendor_name, domain] : vendor_domains) {
    if (ends_with_domain(name, domain)) return vendor_name;
  }
  return "Other";
}

// Labels are counted from the right, so extra labels on the left do not shift the region. They are
// views into name; label_from_end() returns a copy.
std::optional<std::string> region_of(std::string_view endpoint) {
  const std::string name = host(endpoint);
  const auto labels = split(name, '.');
  const std::size_t n = labels.size();
  const std::string_view kind = vendor(endpoint);
  if (kind == "AWS" || kind == "Wasabi") {
    // "s3.amazonaws.com" has three labels and names no region, so the default applies.
    // "s3.eu-west-1.amazonaws.com" has four, and the third from the end is "eu-west-1".
    if (n == 3) return std::string("us-east-1");
    if (n > 3) return label_from_end(labels, 3);
    return std::nullopt;
  }
  // These domains have two labels, so the region stands right before them: "s3.fr-par.scw.cloud"
  // gives "fr-par".
  if (kind == "Hetzner" || kind == "DigitalOcean" || kind == "Scaleway") return label_from_end(labels, 3);
  // This domain has three labels itself, which moves the region to the fourth from the end.
  if (kind == "Synology") return label_from_end(labels, 4);
  if (kind == "Cloudflare") return std::string("auto");
  // Backblaze B2: "s3.<region>.backblazeb2.com".
  if (ends_with_domain(name, backblaze_domain) && n == 4) return label_from_end(labels, 3);
  return std::nullopt;
}

// The text around the code makes it match as a whole: "AccessDenied" is not found in "api error
// AccessDeniedException:".
bool has_code(std::string_view error, std::string_view code) {
  const std::string frame = "api error " + std::string(code) + ":";
  return error.find(frame) != std::string_view::npos;
}

// The first matching test decides when an error holds several of these texts. None means there is
// no sentence for the error.
std::optional<std::string_view> explain(std::string_view error) {
  const auto holds = [&](std::string_view text) { return error.find(text) != std::string_view::npos; };
  if (has_code(error, "InvalidAccessKeyId") || has_code(error, "SignatureDoesNotMatch"))
    return "the access key ID or the secret access key is not correct";
  if (has_code(error, "AccessDenied")) return "this access key has no permission to read the bucket";
  if (holds("directory not found") || has_code(error, "NoSuchBucket"))
    return "the bucket does not exist. Make it on the website of your provider. Wrenharbor does not make buckets";
  if (has_code(error, "AuthorizationHeaderMalformed") || has_code(error, "PermanentRedirect") ||
      has_code(error, "IllegalLocationConstraint") || holds("StatusCode: 301"))
    return "the region or the server address is not correct for this bucket";
  if (holds("request send failed")) return "no connection to the server. Check the server address";
  return std::nullopt;
}

}  // namespace wrenharbor_core::s3
