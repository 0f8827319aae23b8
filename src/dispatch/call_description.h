// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// One inbound call described once: its message of the catalogue (protocol/message_catalogue.h),
// which gives its name, its channel and its arguments' kinds, and its module operation, a function
// over the call's target and the call's arguments. The operation's parameter list is the call's
// argument list, in request order, and must carry the message's kinds or the build fails; the kinds
// fix how the request is read and the reply written, so that one generic step serves every call:
//
//   describeCall<calls::Configure, VornDispatcher>([](VornDispatcher& d, Status& status) { ... });
//
// Thread safety: a description is immutable; serve() may run on several threads at once, each with
// its own call buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "protocol/message_catalogue.h"
#include "protocol/remote_call.h"

namespace Remote {

// The channel on which a call is served.
enum class CallChannel { kMain, kAsyncToRemote };

template <typename Target>
class CallDescription {
 public:
  CallDescription(const char* name, CallChannel channel)
      : name_(name), nameLength_(std::strlen(name)), channel_(channel) {}
  virtual ~CallDescription() = default;
  CallDescription(const CallDescription&) = delete;
  CallDescription& operator=(const CallDescription&) = delete;

  const char* name() const { return name_; }
  // Whether `name` is exactly this call's name; the lengths first, since most names differ in them.
  bool named(const std::string& name) const {
    return name.size() == nameLength_ && std::memcmp(name.data(), name_, nameLength_) == 0;
  }
  CallChannel channel() const { return channel_; }

  // The generic step, on the call buffer whose read cursor stands just past the handler number:
  // reads every argument, and when the request held them all, runs the operation, writes "return",
  // the result and every argument again, and returns true. A request cut short returns false with
  // the operation not run and nothing written. The arguments are released on every path.
  virtual bool serve(Target& target, RemoteCall& call) const = 0;

 private:
  const char* name_;
  std::size_t nameLength_;
  CallChannel channel_;
};

namespace internal {

// The argument kinds of an operation, taken from its call operator: (Target&, Kinds&...) -> uint32_t.
template <typename Operation>
struct OperationKinds : OperationKinds<decltype(&Operation::operator())> {};
template <typename Closure, typename Target, typename... Kinds>
struct OperationKinds<uint32_t (Closure::*)(Target&, Kinds&...) const> {
  using Arguments = std::tuple<Kinds...>;
};

template <typename Target, typename Message, typename Operation, typename Arguments>
class TypedCall;

template <typename Target, typename Message, typename Operation, typename... Kinds>
class TypedCall<Target, Message, Operation, std::tuple<Kinds...>> final : public CallDescription<Target> {
 public:
  TypedCall(CallChannel channel, Operation operation)
      : CallDescription<Target>(Message::name, channel), operation_(std::move(operation)) {}

  bool serve(Target& target, RemoteCall& call) const override;

 private:
  Operation operation_;
};

}  // namespace internal

// Describes the call `Message` of the catalogue, whose module operation is `operation`, a closure
// uint32_t(Target&, Kind&...) returning the call's result; its parameters must carry the message's
// argument kinds in order, or the build fails.
template <typename Message, typename Target, typename Operation>
std::unique_ptr<const CallDescription<Target>> describeCall(Operation operation) {
  static_assert(Message::sender == Sender::Host, "the remote serves only the host's calls");
  using Arguments = typename internal::OperationKinds<Operation>::Arguments;
  static_assert(CarriesKindsOf<Message, Arguments>::value,
                "the operation's argument kinds differ from the message's");
  const CallChannel channel =
      Message::channel == MessageChannel::AsyncToRemote ? CallChannel::kAsyncToRemote : CallChannel::kMain;
  return std::make_unique<internal::TypedCall<Target, Message, Operation, Arguments>>(channel,
                                                                                      std::move(operation));
}

}  // namespace Remote

#include "dispatch/internal/call_description_inl.h"
