// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The generic serving step shared by every inbound call (see call_description.h).
#pragma once

#include <tuple>

#include "protocol/argument_kinds.h"
#include "services/transport_failure.h"

namespace Remote::internal {

template <typename Target, typename Operation, typename... Kinds>
bool TypedCall<Target, Operation, std::tuple<Kinds...>>::serve(Target& target, RemoteCall& call) const {
  // The step's own variables; their destructors release buffers, values and blocks on every path,
  // also when the module or an allocation throws.
  std::tuple<Kinds...> arguments;

  // Everything is read before the module runs: a host service that it calls reuses this buffer.
  std::apply([&call](Kinds&... argument) { (readArgument(call, argument), ...); }, arguments);
  if (call.readFailed()) return false;
  std::apply([&call](Kinds&... argument) { (holdArgument(call, argument), ...); }, arguments);

  const uint32_t result =
      std::apply([this, &target](Kinds&... argument) { return operation_(target, argument...); }, arguments);
  // A host service that lost the transport during the operation told the module 23; the program
  // ends now, as a transport failure on this thread always does.
  TransportFailure::rethrowIfAny();

  std::apply([result](Kinds&... argument) { (settleArgument(argument, result), ...); }, arguments);
  call.startReply();
  call.writeUint(result);
  std::apply([&call](Kinds&... argument) { (writeArgument(call, argument), ...); }, arguments);
  return true;
}

}  // namespace Remote::internal
