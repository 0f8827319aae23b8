// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "containment/containment_settings.h"
#include "remote/allocation_watch.h"

namespace Remote {
namespace {

std::atomic<bool> allocationFailed{false};
std::atomic<bool> reportingCrashes{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the handler when the crash is a stack overflow.
alignas(16) char alternateStack[64 * 1024];

void onFatalSignal(int signal) {
  if (allocationFailed.load()) ::_exit(kAllocationFailedExit);
  // The default action is back (SA_RESETHAND) and the signal not blocked (SA_NODEFER): end as the
  // signal would have ended the process.
  ::raise(signal);
}

}  // namespace

bool AllocationWatch::failed() { return allocationFailed.load(); }

bool AllocationWatch::reporting() { return reportingCrashes.load(); }

void AllocationWatch::reportCrashes() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  reportingCrashes.store(true);
}

}  // namespace Remote

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The C library's own allocator, under the names it exports for allocators that wrap it. Its free
// releases what these return, so free is not wrapped.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;

namespace {
void* noted(void* block, bool wanted) {
  if (block == nullptr && wanted) Remote::allocationFailed.store(true);
  return block;
}
bool powerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }
}  // namespace

void* malloc(size_t size) noexcept { return noted(__libc_malloc(size), size != 0); }
void* calloc(size_t count, size_t size) noexcept {
  return noted(__libc_calloc(count, size), count != 0 && size != 0);
}
void* realloc(void* block, size_t size) noexcept { return noted(__libc_realloc(block, size), size != 0); }
void* memalign(size_t alignment, size_t size) noexcept {
  return noted(__libc_memalign(alignment, size), size != 0);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  if (!powerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return noted(__libc_memalign(alignment, size), size != 0);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (!powerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* block = noted(__libc_memalign(alignment, size), size != 0);
  if (block == nullptr && size != 0) return ENOMEM;
  *out = block;
  return 0;
}
}  // extern "C"
#endif
