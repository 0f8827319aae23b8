// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_catalogue.h"

namespace vorn {

// Ties each check's name and rule to the procedure that carries it out, in one table that is built
// on first use and then shared. The command line walks the table for --list and for its
// unknown-check message, and looks up the names given to --only and --skip with findCheck.
// CheckContext mixes a check's name into its seeds, so renaming an entry also changes the random
// choices that check makes. The word for an outcome comes from here too.
const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPass:
      return "pass";
    case Outcome::kFail:
      return "fail";
    case Outcome::kSkip:
      return "skip";
  }
  // Reached only by a value outside the enumerators, which must not read as a pass.
  return "fail";
}

const std::vector<Check>& allChecks() {
  // Built once and never changed afterwards, so references to the table and the pointers findCheck
  // returns stay valid until the program ends.
  static const std::vector<Check> checks = {
      {"load",
       "the library loads: entry symbol, ABI version and table size accepted, the operations a host "
       "needs offered",
       checkLoad},
      {"information",
       "the module information is well-formed XML with a named <ModuleInformation> root, agrees "
       "with the table's interaction flag, and is the same on every call and in every process",
       checkInformation},
      {"lifecycle",
       "the whole order of calls repeats in one process, components come and go without executing, "
       "legal but unusual orders work, and repeated runs give equal output",
       checkLifecycle},
      {"buffers",
       "every buffer operation at capacity 0, 1, size-1 and size answers too small with the size "
       "needed, and never writes past the capacity",
       checkBuffers},
      {"records-in",
       "input of 0, 1, block-1, block, block+1 and several blocks of rows, all-null and all-empty "
       "values, delivered in blocks of every size: the output does not depend on where blocks end",
       checkRecordsIn},
      {"bulk-edges",
       "the output read with counts 1, 7, 1999, 2000 and 100000 and row by row is the same rows, "
       "nulls kept apart from empty strings, as many values per row as the output model has columns",
       checkBulkEdges},
      {"cancel",
       "a cancellation before, during and right after an execution ends it within the deadline, and "
       "the next execution is complete",
       checkCancel},
      {"threads", "main-channel services are called only on the thread serving the module's call",
       checkThreads},
      {"errors",
       "every failing result comes with an error detail, and failing host services are handled "
       "without a crash",
       checkErrors},
      {"resources",
       "heap in use and open descriptors stay flat across many executions, and no thread of the "
       "module outlives its component",
       checkResources},
      {"containment",
       "reports what the module reached outside itself (files outside its folder and the system's "
       "libraries, network, processes, threads, signals, tracing) and its CPU and memory; fails only "
       "for what --forbid names",
       checkContainment},
      {"time", "every call returns within the deadline; the slowest calls are listed", checkTime},
  };
  return checks;
}

const Check* findCheck(const std::string& name) {
  for (const Check& check : allChecks()) {
    // The std::string operand makes this compare text rather than addresses. The match is exact,
    // case included: "load" is found, "Load" is not.
    if (name == check.name) return &check;
  }
  return nullptr;
}

}  // namespace vorn
