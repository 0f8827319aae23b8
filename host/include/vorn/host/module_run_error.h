// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleRunError: why a ModuleRun ended early, when the module (not the session) is the
// reason. The text is one line that names the call, its result in words and the module's error
// detail. Failures of the session itself (a crash, a passed deadline, a protocol or transport
// failure) come out of a ModuleRun as the SessionError they are.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorn {

class ModuleRunError : public std::runtime_error {
 public:
  enum class Kind {
    NotLoaded,         // the module could not be found or loaded; detail() says why
    Failed,            // a module call answered a failing result; call(), result(), detail()
    MissingParameter,  // the module information requires a parameter the run does not give; detail()
    NoInteraction,     // requests were given, but the module does not support interaction
    BrokeContract,     // the module's output breaks the fetch contract
    Cancelled,         // cancel() or the stop callback ended the run
    BadExit,           // the remote did not end in order after TERMINATE; result() is its status
  };

  ModuleRunError(Kind kind, const std::string& message, std::string call = {}, uint32_t result = 0,
                 std::string detail = {})
      : std::runtime_error(message),
        kind_(kind),
        call_(std::move(call)),
        result_(result),
        detail_(std::move(detail)) {}

  Kind kind() const noexcept { return kind_; }
  // The module call that failed ("vorn_component_configure"); empty when no call did.
  const std::string& call() const noexcept { return call_; }
  uint32_t result() const noexcept { return result_; }
  // The module's error detail (Failed), the loader's reason (NotLoaded), the parameter's name
  // (MissingParameter); may be empty.
  const std::string& detail() const noexcept { return detail_; }

 private:
  Kind kind_;
  std::string call_;
  uint32_t result_;
  std::string detail_;
};

}  // namespace vorn
