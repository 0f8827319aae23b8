// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The generic serving step shared by every inbound call (see call_description.h).
#pragma once

#include <tuple>

#include "process/transport_failure.h"
#include "protocol/argument_kinds.h"
#include "protocol/message_ends.h"

namespace Remote::internal {

template <typename Target, typename Message, typename Operation, typename... Kinds>
bool TypedCall<Target, Message, Operation, std::tuple<Kinds...>>::serve(Target& target,
                                                                        RemoteCall& call) const {
  // The step's own variables; their destructors release buffers, values and blocks on every path,
  // also when the module or an allocation throws.
  std::tuple<Kinds...> arguments;

  // Everything is read before the module runs: a host service that it calls reuses this buffer.
  const bool complete = std::apply(
      [&call](Kinds&... argument) { return readRequestOf<Message>(call, argument...); }, arguments);
  if (!complete) return false;
  // Default captures: a call without arguments leaves these folds empty, and a named capture unused.
  std::apply([&](Kinds&... argument) { (holdArgument(call, argument), ...); }, arguments);

  const uint32_t result =
      std::apply([this, &target](Kinds&... argument) { return operation_(target, argument...); }, arguments);
  // A host service that lost the transport during the operation told the module 23; the program
  // ends now, as a transport failure on this thread always does.
  TransportFailure::rethrowIfAny();

  std::apply([&](Kinds&... argument) { (settleArgument(argument, result), ...); }, arguments);
  std::apply([&call, result](Kinds&... argument) { writeReplyOf<Message>(call, result, argument...); },
             arguments);
  return true;
}

}  // namespace Remote::internal
