// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Every check of vorn-check, in the order they run (docs/vorn-check.md describes each).
#pragma once

#include <string>
#include <vector>

#include "vorn-check/check.h"

namespace vorn {

const std::vector<Check>& allChecks();
// Null when no check has this name.
const Check* findCheck(const std::string& name);

// The procedures, one family per file.
void checkLoad(CheckContext& context);
void checkInformation(CheckContext& context);
void checkLifecycle(CheckContext& context);
void checkBuffers(CheckContext& context);
void checkRecordsIn(CheckContext& context);
void checkBulkEdges(CheckContext& context);
void checkCancel(CheckContext& context);
void checkThreads(CheckContext& context);
void checkErrors(CheckContext& context);
void checkResources(CheckContext& context);
void checkContainment(CheckContext& context);
void checkTime(CheckContext& context);

}  // namespace vorn
