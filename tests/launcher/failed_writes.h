// Test helpers around the launcher's files: writes that fail as on a full disk, the writer's temporaries left
// in a folder, and file permissions that bind root too.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "loomkit/shell/file_write.h"

// Launcher writes that fail while in scope: every write, or only those of one file name.
class FailedWrites {
 public:
  explicit FailedWrites(std::string name = "") {
    name_() = std::move(name);
    launcher_write_set_step_hook(&hook);
  }
  ~FailedWrites() { launcher_write_set_step_hook(nullptr); }
  FailedWrites(const FailedWrites&) = delete;
  FailedWrites& operator=(const FailedWrites&) = delete;

 private:
  static std::string& name_() {
    static std::string name;
    return name;
  }
  static bool hook(const char* target, int step) {
    const std::string t = target,& n = name_();
    const bool named = n.empty() || (t.size() >= n.size() && t.compare(t.size() - n.size(), n.size(), n) == 0);
    return step != 1 || !named;
  }
};

// The launcher writer's temporaries in a folder (none should outlive a write, failed or not).
inline int temporaries_in(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    n += launcher_is_temporary_name(e.path().filename().c_str());
  return n;
}

// While in scope, file permissions bind this thread as any user's (root's override of them is dropped).
class PermissionsApply {
 public:
  PermissionsApply() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionsApply() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

