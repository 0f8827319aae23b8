// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Small readings of a recorded message that the replay's parts share: whether it is a reply, its
// decoded form, an argument of a kind, its status.
//
// Thread safety: free functions without state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/message_decoder.h"

namespace vorn {

// A reply opens with the string "return"; everything else is a request.
bool isReply(const std::string& bytes);
// `bytes` decoded; a reply as the answer to `answering` (the name of its request).
Remote::DecodedMessage decode(const std::string& bytes, const std::string& answering = {});
// The `nth` argument of `kind`, counted from 0; null when there is none.
const Remote::DecodedArgument* argumentOf(const Remote::DecodedMessage& m, Remote::ArgumentKind kind,
                                          size_t nth = 0);
// The status argument; 0 when there is none.
int32_t statusOf(const Remote::DecodedMessage& m);
// `bytes` decoded on one line, or "nothing" for none.
std::string describe(const std::string* bytes, const std::string& answering = {});

}  // namespace vorn
