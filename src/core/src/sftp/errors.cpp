// Storage-box hosts and the wording of rclone's SSH error texts.
#include <string>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::sftp {

bool is_storage_box(std::string_view host) {
  if (host.size() < STORAGE_BOX_SUFFIX.size() + 2) return false;
  if (!host.ends_with(STORAGE_BOX_SUFFIX)) return false;
  return host[host.size() - STORAGE_BOX_SUFFIX.size() - 1] == '.';
}

bool refused(std::string_view error) {
  const std::string text = settings::lower(error);
  return text.find("unable to authenticate") != std::string::npos ||
         text.find("unexpected message type 51") != std::string::npos;
}

bool host_key_changed(std::string_view error) {
  return settings::lower(error).find("host key mismatch") != std::string::npos;
}

std::string sign_in_error(std::string_view error) {
  if (refused(error)) return std::string(i18n::t("the server did not accept the user name or the password"));
  if (host_key_changed(error))
    return std::string(i18n::t("the server has a different key than at the first sign-in. Somebody can be between this computer and the server. Ask the administrator of the server."));
  return std::string(error);
}

}  // namespace wrenharbor_core::sftp
