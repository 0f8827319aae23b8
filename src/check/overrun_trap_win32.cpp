// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The trap as the first vectored exception handler: it sees an access violation before any frame's
// own handler, and passes on every exception that is not a fault in a watched page.

#include <windows.h>

#include <mutex>

#include "check/check_extension.h"
#include "check/overrun_trap.h"
#include "check/page_memory.h"

namespace Remote {
namespace {

LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  // ExceptionInformation[1] is the address that could not be accessed.
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
      OverrunTrap::inWatchedPage(reinterpret_cast<const void*>(record->ExceptionInformation[1]))) {
    ::TerminateProcess(::GetCurrentProcess(), kOverrunExitStatus);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void OverrunTrap::install() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    setPageSize(pageSize());
    ::AddVectoredExceptionHandler(1, onException);
  });
}

}  // namespace Remote
