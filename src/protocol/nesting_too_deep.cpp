// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/nesting_too_deep.h"

#include "protocol/wire_constants.h"

namespace Remote {

NestingTooDeep::NestingTooDeep(const std::string& channel)
    : std::runtime_error("calls on channel \"" + channel + "\" would nest deeper than " +
                         std::to_string(kMaxNestingDepth) + " levels") {}

}  // namespace Remote
