// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the replay takes from the recorded messages of the host: its answers to the module's
// services, read back into the answers of HostServices, so that the session writes them again as
// they were; the table handles a recorded call passes to the module; and the load request, the one
// message the replay changes when it loads another build of the module. Every message is read and
// written through the message ends (protocol/message_ends.h).
//
// Thread safety: free functions without state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/host/host_services.h"

namespace vorn {

// The recorded reply to `service`, a service that answers with a buffer (the text services,
// GetPassword and GetFilePath): the bytes when they travelled, else as many placeholder bytes as the
// size the module learned. A reply that is not one of `service` is answered "not provided".
// A recording is outside input: a size that did not travel and is above `largestPlaceholder` raises
// std::length_error naming it, rather than being allocated.
ServiceAnswer bufferAnswer(const char* service, const std::string& reply, uint32_t largestPlaceholder);
// The recorded reply to BulkFetch.
FetchAnswer fetchAnswer(const std::string& reply);
// The recorded reply to `service`, a service that answers with a status alone (Rewind, Report, Send).
StatusAnswer statusAnswer(const char* service, const std::string& reply);

// The table handles the recorded call `request` passes to the module, whose services the module may
// then ask for.
std::vector<int32_t> tableHandles(const std::string& request);
// The recorded load request with `library` in the place of the one it loaded, its entry symbol and
// flag as recorded. Raises std::runtime_error when the recorded one is malformed.
std::string loadRequestFor(const std::string& recorded, const std::string& library);
// True when two replies to the load request differ in the library's path they repeat, if at all.
bool sameLoadReplyButLibrary(const std::string& recorded, const std::string& actual);

}  // namespace vorn
