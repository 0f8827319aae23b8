// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The protocol's own words and numbers, defined once for both ends of every channel.
#pragma once

#include <cstdint>

namespace Remote {

// Leading string of every reply.
inline constexpr const char kReturn[] = "return";
// The request that ends the main serve loop.
inline constexpr const char kTerminate[] = "TERMINATE";

// Channel names; every shared object's name is composed from the base name and one of these.
inline constexpr const char kMainChannel[] = "main";
inline constexpr const char kAsyncToRemoteChannel[] = "async_toremote";
inline constexpr const char kAsyncFromRemoteChannel[] = "async_fromremote";

// The integer after "return" when no handler took a request.
inline constexpr int32_t kNoHandlerStatus = 2;
// What an outbound service call returns to the module when its exchange failed. Never on the wire.
inline constexpr uint32_t kChannelFailedResult = 23;
// How deep calls may nest on one channel. A level is one call of the host and the module's service
// request made inside it, so a channel has at most twice this many requests open at once, counted
// alike at both ends. A request that would open one more is refused: one from the peer gets the
// no-handler reply, one of this end's own is not sent (the call raises NestingTooDeep).
inline constexpr uint32_t kMaxNestingDepth = 256;
// The handler number under which the remote program registers its dispatcher.
inline constexpr int32_t kDispatcherHandlerNumber = 0;

// A call buffer's block starts this large and only grows.
inline constexpr uint32_t kInitialCallBufferSize = 100000;
// Values asked for by one record fetch until the host asks for one row per fetch.
inline constexpr uint32_t kFetchBlockSize = 2000;
// The most values the remote asks of its module in one "vorn_component_bulkFetch": a larger count
// from the host is served as this one (the reply's counts say how much came). Far above any real
// block, and small enough that the arrays for it can always be had.
inline constexpr uint32_t kMaxBulkFetchCount = 1u << 22;

// Messages that the remote sends to the host.
inline constexpr const char kGetHostInformation[] = "GetHostInformation";
inline constexpr const char kGetContextInformation[] = "GetContextInformation";
inline constexpr const char kGetParameters[] = "GetParameters";
inline constexpr const char kGetDataModel[] = "GetDataModel";
inline constexpr const char kGetSQLGeneration[] = "GetSQLGeneration";
inline constexpr const char kGetOutputDataModel[] = "GetOutputDataModel";
inline constexpr const char kGetPassword[] = "GetPassword";
inline constexpr const char kGetFilePath[] = "GetFilePath";
inline constexpr const char kTrace[] = "Trace";
inline constexpr const char kReport[] = "Report";
inline constexpr const char kSend[] = "Send";
inline constexpr const char kBulkFetch[] = "BulkFetch";
inline constexpr const char kRewind[] = "Rewind";

}  // namespace Remote
