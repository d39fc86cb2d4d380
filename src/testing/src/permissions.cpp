/*
 * Clears two bits in the calling thread's effective capabilities and puts the saved set back on
 * destruction. The permitted set keeps the bits, and that is what allows raising them again
 * without privileges from elsewhere.
 */
#include "wrenharbor_testing/permissions.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace wrenharbor_testing {

namespace {

bool get(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool set(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsApply::PermissionsApply() {
  __user_cap_data_struct data[2]{};
  if (!get(data)) throw std::runtime_error("capget failed");
  saved_effective_[0] = data[0].effective;
  saved_effective_[1] = data[1].effective;
  // Both capabilities have numbers below 32, so their bits lie in the first of the two 32-bit
  // words.
  data[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
  if (!set(data)) throw std::runtime_error("capset failed");
  lowered_ = true;
}

PermissionsApply::~PermissionsApply() {
  if (!lowered_) return;
  __user_cap_data_struct data[2]{};
  if (!get(data)) return;
  data[0].effective = saved_effective_[0];
  data[1].effective = saved_effective_[1];
  set(data);
}

}  // namespace wrenharbor_testing
