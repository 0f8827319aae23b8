// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Windows: the C runtime's allocator (msvcrt.dll) serves the module as much as the remote and cannot
// be taken over from here, so no failed allocation is noticed and no crash is turned into
// kAllocationFailedExit. A job object's memory limit tells the host itself when it was reached (the
// job's limit notification), which lets the host tell such a crash from any other; the crash keeps
// its own exception code.

#include <atomic>

#include "remote/allocation_watch.h"

namespace Remote {
namespace {

std::atomic<bool> reportingCrashes{false};

}  // namespace

bool AllocationWatch::failed() { return false; }

bool AllocationWatch::reporting() { return reportingCrashes.load(); }

void AllocationWatch::reportCrashes() { reportingCrashes.store(true); }

}  // namespace Remote
