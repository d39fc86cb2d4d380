#pragma once
// Permission checks as another user sees them, also for tests run as root.

namespace wrenharbor_testing {

// While it lives, the calling thread is without the capabilities that let root pass file
// permission checks (reading and searching any folder, writing any file), so a test sees
// what another user would; for other users nothing changes. Only the calling thread is
// affected: the code under test must run on it.
class PermissionsApply {
 public:
  PermissionsApply();
  ~PermissionsApply();
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;

 private:
  unsigned saved_effective_[2] = {};
  bool lowered_ = false;
};

}  // namespace wrenharbor_testing
