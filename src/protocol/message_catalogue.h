// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Every message of the protocol, described once for both ends and for every tool that reads them:
// its name, its channel, who sends it, which handler number it carries, and its arguments' kinds in
// request order. A reply carries the result and then every argument again, in the same order; each
// kind has its own request part and reply part (protocol/argument_kinds.h):
//
//   kind    request part          reply part
//   Int     integer               integer
//   Uint    integer               integer
//   Status  integer               integer
//   Text    string                string
//   Flag    one byte              one byte
//   Buffer  capacity              size, presence, the bytes when present
//   Value   nothing               null flag; length and bytes unless null
//   Block   nothing               count; per entry a null flag, length and bytes unless null
//
// The service messages' names and TERMINATE are the protocol's words (protocol/wire_constants.h).
// Both ends name a message by its type here and write and read it through protocol/message_ends.h:
// the host session and the remote's service entries as its caller, the remote's dispatcher and the
// host's service handler as its callee, each checked at compile time against the kinds listed, so
// that a change to one end that the other does not share fails to build.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "protocol/argument_kinds.h"
#include "protocol/wire_constants.h"

namespace Remote {

// The three composite kinds, named apart from the types that carry them at either end.
struct BufferKind {};
struct ValueKind {};
struct BlockKind {};

enum class ArgumentKind : uint8_t { Int, Uint, Status, Text, Flag, Buffer, Value, Block };

enum class MessageChannel : uint8_t { Main, AsyncToRemote, AsyncFromRemote };
enum class Sender : uint8_t { Host, Remote };
// Which handler number a request carries: the dispatcher's, or the handle of the service table the
// module used.
enum class HandlerNumber : uint8_t { Dispatcher, TableHandle };

// The kind a type carries: plain kinds are their own; every composite form names its kind here.
template <typename Form>
struct KindOf {
  using type = Form;
};
template <>
struct KindOf<TextView> {
  using type = Text;
};
template <>
struct KindOf<TextRef> {
  using type = Text;
};
template <>
struct KindOf<TextSpan> {
  using type = Text;
};
template <>
struct KindOf<BufferArg> {
  using type = BufferKind;
};
template <>
struct KindOf<ReplyBuffer> {
  using type = BufferKind;
};
template <>
struct KindOf<ValueArg> {
  using type = ValueKind;
};
template <>
struct KindOf<ReplyValue> {
  using type = ValueKind;
};
template <>
struct KindOf<RowBlock> {
  using type = BlockKind;
};
template <>
struct KindOf<ReplyBlock> {
  using type = BlockKind;
};

// One line a kind, and below one line a message: the catalogue reads as a table.
// clang-format off
template <typename Kind>
constexpr ArgumentKind argumentKind();
template <> constexpr ArgumentKind argumentKind<Int>() { return ArgumentKind::Int; }
template <> constexpr ArgumentKind argumentKind<Uint>() { return ArgumentKind::Uint; }
template <> constexpr ArgumentKind argumentKind<Status>() { return ArgumentKind::Status; }
template <> constexpr ArgumentKind argumentKind<Text>() { return ArgumentKind::Text; }
template <> constexpr ArgumentKind argumentKind<Flag>() { return ArgumentKind::Flag; }
template <> constexpr ArgumentKind argumentKind<BufferKind>() { return ArgumentKind::Buffer; }
template <> constexpr ArgumentKind argumentKind<ValueKind>() { return ArgumentKind::Value; }
template <> constexpr ArgumentKind argumentKind<BlockKind>() { return ArgumentKind::Block; }
// clang-format on

// The shape of one message; each message below is a type derived from it with its name.
template <MessageChannel OnChannel, Sender From, HandlerNumber Handler, typename... Kinds>
struct MessageShape {
  static constexpr MessageChannel channel = OnChannel;
  static constexpr Sender sender = From;
  static constexpr HandlerNumber handler = Handler;
  using Arguments = std::tuple<Kinds...>;
};

// True when the forms an end uses (in order) carry exactly the message's kinds.
template <typename Message, typename... Forms>
inline constexpr bool carriesKinds =
    std::is_same_v<typename Message::Arguments, std::tuple<typename KindOf<std::decay_t<Forms>>::type...>>;
template <typename Message, typename FormTuple>
struct CarriesKindsOf;
template <typename Message, typename... Forms>
struct CarriesKindsOf<Message, std::tuple<Forms...>> : std::bool_constant<carriesKinds<Message, Forms...>> {};

namespace calls {

// clang-format off
template <typename... Kinds>
using OnMain = MessageShape<MessageChannel::Main, Sender::Host, HandlerNumber::Dispatcher, Kinds...>;

// This program's own load call and its companion.
struct DefineTargetLibrary : OnMain<Text, Text, Flag> { static constexpr char name[] = "_define_target_library"; };
struct LastLoadFailure : OnMain<BufferKind> { static constexpr char name[] = "_last_load_failure"; };
// The checking mode, which only a validating host asks for: the mode on, and the facts only the remote sees.
struct CheckBegin : OnMain<> { static constexpr char name[] = "_check_begin"; };
struct CheckFacts : OnMain<BufferKind> { static constexpr char name[] = "_check_facts"; };
struct Initialise : OnMain<Int, Status> { static constexpr char name[] = "vorn_initialise"; };
struct GetModuleInformation : OnMain<BufferKind, Status> { static constexpr char name[] = "vorn_getModuleInformation"; };
struct CreateComponent : OnMain<Int, Text, Status> { static constexpr char name[] = "vorn_create_component"; };
struct CreatePeer : OnMain<Int, Int, Text, Status> { static constexpr char name[] = "quorext_create_peer"; };
struct Configure : OnMain<Status> { static constexpr char name[] = "vorn_component_configure"; };
struct GetDataModel : OnMain<Int, BufferKind, Status> { static constexpr char name[] = "vorn_component_getDataModel"; };
struct GetExecutionRequirements : OnMain<BufferKind, Status> {
  static constexpr char name[] = "vorn_component_getExecutionRequirements";
};
struct BeginExecution : OnMain<Int, Int, Status> { static constexpr char name[] = "vorn_component_beginExecution"; };
struct EndExecution : OnMain<Status> { static constexpr char name[] = "vorn_component_endExecution"; };
// Its own channel, so that it reaches the module while a call on main runs; the remote serves it on
// main too.
struct CancelExecution
    : MessageShape<MessageChannel::AsyncToRemote, Sender::Host, HandlerNumber::Dispatcher, Status> {
  static constexpr char name[] = "vorn_component_cancelExecution";
};
struct BeginInteraction : OnMain<Int, Status> { static constexpr char name[] = "vorn_component_beginInteraction"; };
struct EndInteraction : OnMain<Status> { static constexpr char name[] = "vorn_component_endInteraction"; };
struct Request : OnMain<Text, Status> { static constexpr char name[] = "vorn_component_request"; };
struct GetRequestReply : OnMain<BufferKind, Status> { static constexpr char name[] = "vorn_component_getRequestReply"; };
struct NextRecord : OnMain<Status> { static constexpr char name[] = "vorn_component_nextRecord"; };
struct GetRecordValue : OnMain<Uint, ValueKind, Status> { static constexpr char name[] = "vorn_component_getRecordValue"; };
// The count asked for, the values, values per row, rows, the status.
struct BulkFetch : OnMain<Uint, BlockKind, Uint, Uint, Status> { static constexpr char name[] = "vorn_component_bulkFetch"; };
struct GetErrorDetail : OnMain<BufferKind, Status> { static constexpr char name[] = "vorn_component_getErrorDetail"; };
struct GetSQLGeneration : OnMain<BufferKind, Status> { static constexpr char name[] = "vorn_component_getSQLGeneration"; };
struct GetCatalogueInformation : OnMain<Text, BufferKind, Status> {
  static constexpr char name[] = "vorn_component_getCatalogueInformation";
};
struct DestroyComponent : OnMain<Status> { static constexpr char name[] = "vorn_destroy_component"; };
// Ends the main serve loop; answered with "return" alone, no result.
struct Terminate : OnMain<> { static constexpr const char* name = kTerminate; };

using All = std::tuple<DefineTargetLibrary, LastLoadFailure, CheckBegin, CheckFacts, Initialise, GetModuleInformation, CreateComponent,
                       CreatePeer, Configure, GetDataModel, GetExecutionRequirements, BeginExecution, EndExecution,
                       CancelExecution, BeginInteraction, EndInteraction, Request, GetRequestReply, NextRecord,
                       GetRecordValue, BulkFetch, GetErrorDetail, GetSQLGeneration, GetCatalogueInformation,
                       DestroyComponent>;

// clang-format on

}  // namespace calls

namespace services {

// clang-format off
template <typename... Kinds>
using OnMain = MessageShape<MessageChannel::Main, Sender::Remote, HandlerNumber::TableHandle, Kinds...>;
template <typename... Kinds>
using FromRemote = MessageShape<MessageChannel::AsyncFromRemote, Sender::Remote, HandlerNumber::TableHandle, Kinds...>;

struct GetHostInformation : OnMain<BufferKind, Status> { static constexpr const char* name = kGetHostInformation; };
struct GetContextInformation : OnMain<BufferKind, Status> { static constexpr const char* name = kGetContextInformation; };
struct GetParameters : OnMain<BufferKind, Status> { static constexpr const char* name = kGetParameters; };
struct GetDataModel : OnMain<BufferKind, Status> { static constexpr const char* name = kGetDataModel; };
struct GetSQLGeneration : OnMain<BufferKind, Status> { static constexpr const char* name = kGetSQLGeneration; };
struct GetOutputDataModel : OnMain<BufferKind, Status> { static constexpr const char* name = kGetOutputDataModel; };
// The key, the buffer for the answer, the status.
struct GetPassword : OnMain<Text, BufferKind, Status> { static constexpr const char* name = kGetPassword; };
struct GetFilePath : OnMain<Text, BufferKind, Status> { static constexpr const char* name = kGetFilePath; };
// The text; the reply's text is empty.
struct Trace : OnMain<Text> { static constexpr const char* name = kTrace; };
// The capacity (echoed as 0), the values, values per row, rows, the status.
struct BulkFetch : OnMain<Uint, BlockKind, Uint, Uint, Status> { static constexpr const char* name = kBulkFetch; };
struct Rewind : OnMain<Status> { static constexpr const char* name = kRewind; };
// The data, the status; the reply's text is empty.
struct Report : FromRemote<Text, Status> { static constexpr const char* name = kReport; };
struct Send : FromRemote<Text, Status> { static constexpr const char* name = kSend; };

using All = std::tuple<GetHostInformation, GetContextInformation, GetParameters, GetDataModel, GetSQLGeneration,
                       GetOutputDataModel, GetPassword, GetFilePath, Trace, BulkFetch, Rewind, Report, Send>;

// clang-format on

}  // namespace services

// One message as data, for the decoder and the tools.
struct MessageInfo {
  const char* name;
  MessageChannel channel;
  Sender sender;
  HandlerNumber handler;
  std::vector<ArgumentKind> arguments;
  bool hasResult;  // false only for TERMINATE
};

// Every message: the calls (with TERMINATE) and then the service messages.
const std::vector<MessageInfo>& messageCatalogue();
// The message named `name`, or null.
const MessageInfo* findMessage(const std::string& name);
// The names of the module operations the calls reach, in the catalogue's order: every call but this
// program's own (named with a leading '_') and TERMINATE.
std::vector<std::string> moduleOperationNames();

const char* channelName(MessageChannel channel);
const char* kindName(ArgumentKind kind);

}  // namespace Remote
