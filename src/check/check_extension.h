// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The words of the checking extension (docs/protocol.md, "Extensions"), defined once for the remote
// and for the host that asks for it (vorn-check). A remote that is never sent "_check_begin" behaves
// exactly as one without the extension.
#pragma once

#include "protocol/message_catalogue.h"

namespace Remote {

// Puts the remote into its checking mode: request string, handler 0; reply "return", result 0.
inline constexpr const char* kCheckBegin = calls::CheckBegin::name;
// What only the remote sees: request string, handler 0, buffer (capacity); reply "return", result
// 0, the buffer with the facts' text, one "key value..." line each.
inline constexpr const char* kCheckFacts = calls::CheckFacts::name;
// The remote's exit status when the module wrote into the inaccessible page that ends a guarded
// buffer (the checking mode only).
inline constexpr int kOverrunExitStatus = 87;

}  // namespace Remote
