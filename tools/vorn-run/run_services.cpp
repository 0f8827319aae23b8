// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/run_services.h"

#include <vorn/module.h>

#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/text_escape.h"

namespace vorn {

// Answers a module's requests from what the constructor was given: a lookup that finds its name
// returns the value with VORN_RESULT_OK, a miss returns VORN_RESULT_NOT_PROVIDED with an empty
// value. The handle is ignored, and the status passed in goes back unchanged.
RunServices::RunServices(NamedValues files, const PasswordStore& passwords, ProgressDisplay& display,
                         bool trace)
    : files_(std::move(files)), passwords_(passwords), display_(display), trace_(trace) {}

ServiceAnswer RunServices::password(int32_t, const std::string& name, int32_t status) {
  // Only a null pointer means missing, so a stored password that is empty is still answered with
  // VORN_RESULT_OK.
  if (const std::string* secret = passwords_.find(name)) return {VORN_RESULT_OK, *secret, status};
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer RunServices::filePath(int32_t, const std::string& name, int32_t status) {
  // The last --file for a key wins, like the last --param.
  for (auto entry = files_.rbegin(); entry != files_.rend(); ++entry) {
    // With k=a then k=b in files_, the reverse walk meets b first and returns it.
    if (entry->first == name) return {VORN_RESULT_OK, entry->second, status};
  }
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

void RunServices::trace(int32_t, const std::string& text) {
  if (trace_) display_.line("trace: " + escapeForTerminal(text));
}

StatusAnswer RunServices::send(int32_t, const std::string& data, int32_t status) {
  // Shown whatever trace_ says, and possibly while trace() uses the same display from another
  // thread.
  display_.line("message: " + escapeForTerminal(data));
  return {VORN_RESULT_OK, status};
}

}  // namespace vorn
