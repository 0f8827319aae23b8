// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The three forms of vorn-check's results: lines for a person (one per check as it ends, then what
// each failure called, with what, what happened and how to repeat it), a JUnit XML file and a JSON
// file for CI. Texts of the module are escaped for each form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "vorn-check/call_log.h"
#include "vorn-check/check.h"
#include "vorn-check/check_setup.h"

namespace vorn {

struct RunSummary {
  const CheckSetup* setup = nullptr;
  std::vector<CheckResult> results;
  std::vector<TimedCall> slowest;
  double seconds = 0;
};

// "PASS  load  0.05 s": the line of one check.
std::string resultLine(const CheckResult& result);
// Everything after the per-check lines: the failures in detail, the slowest calls, the count.
void writeDetails(std::ostream& out, const RunSummary& summary);
void writeJUnit(std::ostream& out, const RunSummary& summary);
void writeJson(std::ostream& out, const RunSummary& summary);

// A JSON string literal of `text` (quotes included); bytes that are not valid UTF-8 become U+FFFD.
std::string jsonString(const std::string& text);

}  // namespace vorn
