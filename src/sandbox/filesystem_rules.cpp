// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "sandbox/filesystem_rules.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "containment/kernel_support.h"

namespace Remote {
namespace {

// The access rights by the ABI that brought them, as the kernel numbers them. Spelled out here
// rather than taken from the headers, which may be older than the kernel.
constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kAbi1Rights = (1ULL << 13) - 1;  // execute .. make_sym
constexpr uint64_t kRefer = 1ULL << 13;             // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14;          // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15;          // ABI 5
constexpr uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
// Only these rights may be granted on a path that is not a folder.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr uint64_t kReadRights = kExecute | kReadFile | kReadDir;

// The ruleset's attributes, as long as the ABI knows them; the kernel takes the size it is given.
struct RulesetAttributes {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;
  uint64_t scoped;
};

uint64_t handledRights(int abi) {
  uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

}  // namespace

FilesystemRules::FilesystemRules(int abi) : abi_(abi), handled_(handledRights(abi)) {
  if (abi < KernelSupport::kLandlockFilesystem) return;
  RulesetAttributes attributes{handled_, 0, 0};
  size_t size = sizeof attributes.handledAccessFs;
  if (confinesSignals()) {
    attributes.scoped = kScopeSignal;
    size = sizeof attributes;
  }
  ruleset_ = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
}

FilesystemRules::~FilesystemRules() {
  if (ruleset_ >= 0) ::close(ruleset_);
}

bool FilesystemRules::confinesSignals() const { return abi_ >= KernelSupport::kLandlockSignalScope; }

bool FilesystemRules::allowRead(const std::string& path) { return allow(path, kReadRights); }

bool FilesystemRules::allowWrite(const std::string& path) { return allow(path, handled_); }

bool FilesystemRules::allow(const std::string& path, uint64_t access) {
  if (ruleset_ < 0) return false;
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) access &= kFileRights;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access & handled_;
  rule.parent_fd = fd;
  const long added = ::syscall(SYS_landlock_add_rule, ruleset_, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  ::close(fd);
  return added == 0;
}

bool FilesystemRules::restrict() {
  if (ruleset_ < 0) return false;
  return ::syscall(SYS_landlock_restrict_self, ruleset_, 0) == 0;
}

}  // namespace Remote
