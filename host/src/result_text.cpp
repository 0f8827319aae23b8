// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/result_text.h"

#include <vorn/module.h>

namespace vorn {

// Puts a result code into words for messages, and sorts out the codes that did not come from the
// module's own work. The call's name is used only in the texts about a missing handler or
// function.
std::string resultMeaning(uint32_t result, const std::string& call) {
  switch (result) {
    case VORN_RESULT_OK:
      return "success";
    case VORN_RESULT_LOAD_FAILED:
      return "the module could not be loaded";
    case VORN_RESULT_NO_HANDLER:
      return "the remote has no handler for " + call;
    case VORN_RESULT_NO_ROW:
      return "there is no current row";
    case VORN_RESULT_ONE_ROW_PER_FETCH:
      return "ask again with room for one row";
    case VORN_RESULT_CHANNEL_FAILED:
      return "a service call of the module could not reach the host";
    case VORN_RESULT_NOT_PROVIDED:
      return "the module does not provide " + call;
    case VORN_RESULT_WRONG_THREAD:
      return "the module called a service from a thread that was not serving the call";
    case VORN_RESULT_BUFFER_TOO_SMALL:
      return "a host service's text did not fit the buffer the module offered";
    // An empty text marks a code with no known meaning, so a caller can tell it from a described
    // one.
    default:
      return std::string();
  }
}

// False for success, for the other codes described above and for unknown ones.
bool answeredWithoutTheModule(uint32_t result) {
  return result == VORN_RESULT_LOAD_FAILED || result == VORN_RESULT_NO_HANDLER ||
         result == VORN_RESULT_NOT_PROVIDED;
}

}  // namespace vorn
