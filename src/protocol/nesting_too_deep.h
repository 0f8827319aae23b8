// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::NestingTooDeep: what Channel::call() raises instead of sending a request that would nest
// deeper than kMaxNestingDepth levels on its channel. Nothing was sent; the channel's count of open
// requests is as it was before the call.
#pragma once

#include <stdexcept>
#include <string>

namespace Remote {

class NestingTooDeep : public std::runtime_error {
 public:
  explicit NestingTooDeep(const std::string& channel);
};

}  // namespace Remote
