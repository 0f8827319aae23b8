// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A session's resource limits as the limits of the remote's job object (Windows only).
#pragma once

#include <windows.h>

#include "vorn/host/containment.h"

namespace vorn {

// The job's limits for `limits`, kill-on-close always among them. Figures past what the job can
// hold are its largest (practically no limit), never wrapped round to a small one. The open-file
// limit has no counterpart and is left out (the caller refuses it).
JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits(const ResourceLimits& limits);

}  // namespace vorn
