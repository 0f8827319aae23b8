// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "sandbox/system_call_filter.h"

#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace Remote {
namespace {

// Refused with EPERM whatever the choices. Names the kernel of this architecture lacks are skipped.
constexpr const char* kAlwaysRefused[] = {"ptrace",
                                          "process_vm_readv",
                                          "process_vm_writev",
                                          "pidfd_getfd",
                                          "kcmp",
                                          "init_module",
                                          "finit_module",
                                          "delete_module",
                                          "kexec_load",
                                          "kexec_file_load",
                                          "reboot",
                                          "mount",
                                          "umount2",
                                          "pivot_root",
                                          "chroot",
                                          "mount_setattr",
                                          "move_mount",
                                          "open_tree",
                                          "fsopen",
                                          "fsconfig",
                                          "fsmount",
                                          "fspick",
                                          "setns",
                                          "unshare",
                                          "swapon",
                                          "swapoff",
                                          "quotactl",
                                          "bpf",
                                          "perf_event_open",
                                          "userfaultfd",
                                          "keyctl",
                                          "add_key",
                                          "request_key",
                                          "acct",
                                          "syslog",
                                          "io_uring_setup",
                                          "io_uring_enter",
                                          "io_uring_register",
                                          "settimeofday",
                                          "clock_settime",
                                          "clock_adjtime",
                                          "adjtimex",
                                          "sethostname",
                                          "setdomainname",
                                          "iopl",
                                          "ioperm",
                                          "open_by_handle_at",
                                          "name_to_handle_at",
                                          "lookup_dcookie",
                                          "vhangup"};

// The clone flags that make namespaces.
constexpr unsigned long kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWUTS, CLONE_NEWIPC,   CLONE_NEWUSER,
                                             CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP};

// Runs on each return path of install() once the context exists; a failed seccomp_init leaves a
// null owner, for which unique_ptr does not call it. Releasing the context frees only the
// library's rule set: a filter already loaded stays in the kernel.
struct ContextDeleter {
  void operator()(void* context) const { seccomp_release(context); }
};

// The rules' comparisons of a call's first argument, as libseccomp's SCMP_A0_64 and SCMP_A0_32 make
// them: those macros build a C99 compound literal, which is no C++.
scmp_arg_cmp firstArgumentHasAll(scmp_datum_t bits) {
  // Matches when (argument & bits) == bits, so other bits do not matter: CLONE_NEWUSER | SIGCHLD
  // matches the rule for CLONE_NEWUSER, a plain SIGCHLD does not.
  return scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, bits, bits};
}
scmp_arg_cmp firstArgumentDiffersFrom(uint32_t value) { return scmp_arg_cmp{0, SCMP_CMP_NE, value, 0}; }

// libseccomp returns a negative errno, hence the sign change: -EPERM from seccomp_load becomes
// "seccomp_load: Operation not permitted".
std::string failure(const char* step, int result) {
  return std::string(step) + ": " + std::strerror(-result);
}

}  // namespace

// Collects the rules in a libseccomp context and hands them to the kernel in one step at the end.
// A return before that step leaves the process with no filter at all; an empty text means that the
// whole filter is in force. The default action is to allow, so a call that no rule names goes
// through.
std::string SystemCallFilter::install(const Choices& choices) {
  std::unique_ptr<void, ContextDeleter> owner(seccomp_init(SCMP_ACT_ALLOW));
  scmp_filter_ctx context = owner.get();
  if (context == nullptr) return "seccomp_init failed";
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  // Call numbers differ between architectures, so the rules cannot judge a call made through
  // another one's entry. It gets EPERM here, where the library's default would kill the caller.
  int result = seccomp_attr_set(context, SCMP_FLTATR_ACT_BADARCH, refuse);
  if (result != 0) return failure("seccomp_attr_set", result);
  // Every thread, also those a runtime started before the filter.
  result = seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1);
  if (result != 0) return failure("seccomp_attr_set", result);

  // With no argument comparisons the rule matches the call whatever it is given.
  auto refuseAlways = [&](int call) { return seccomp_rule_add(context, refuse, call, 0); };
  for (const char* name : kAlwaysRefused) {
    const int call = seccomp_syscall_resolve_name(name);
    // The installed library may be older than the list and not know a name; the remaining rules
    // are still added.
    if (call == __NR_SCMP_ERROR) continue;
    if ((result = refuseAlways(call)) != 0) return failure(name, result);
  }
  // The flags of clone3 lie in a structure in memory, which a seccomp filter cannot read. ENOSYS
  // makes a C library fall back to clone, whose flags the next rules can check; EPERM would look
  // like a real failure and break thread creation.
  if ((result = seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0)) != 0)
    return failure("clone3", result);
  // One rule for each flag, since separate rules are alternatives: a single mask of them all would
  // match only a call that sets every flag.
  for (unsigned long flag : kNamespaceFlags) {
    result = seccomp_rule_add(context, refuse, SCMP_SYS(clone), 1, firstArgumentHasAll(flag));
    if (result != 0) return failure("clone", result);
  }
  // No address family is compared, so local sockets are refused too.
  if (!choices.allowNetwork) {
    if ((result = refuseAlways(SCMP_SYS(socket))) != 0) return failure("socket", result);
  }
  // Sandbox::apply asks for this when the Landlock ruleset does not already confine signals.
  if (choices.confineSignals) {
    // The target's process id is the first argument of each; only this process may be named.
    const auto self = static_cast<uint32_t>(::getpid());
    for (int call :
         {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)}) {
      // With process id 4242, kill(4242, s) passes, while kill(4243, s), kill(0, s) and kill(-1,
      // s) get EPERM: the group and broadcast forms differ from the id as well.
      result = seccomp_rule_add(context, refuse, call, 1, firstArgumentDiffersFrom(self));
      if (result != 0) return failure("a signal call", result);
    }
    // These name a thread or a process descriptor, which the filter cannot tell from another's.
    for (int call : {SCMP_SYS(tkill), SCMP_SYS(pidfd_send_signal)}) {
      // Threads of this process can still signal one another through tgkill, which names the
      // process too.
      if ((result = refuseAlways(call)) != 0) return failure("a signal call", result);
    }
  }
  // Must stay last: the kernel gets the rules as they stand now, and a loaded filter cannot be
  // taken off again.
  if ((result = seccomp_load(context)) != 0) return failure("seccomp_load", result);
  return std::string();
}

}  // namespace Remote
