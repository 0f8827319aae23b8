// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/system_text.h"

#include <system_error>

namespace vorn {

// The generic category words errno values as strerror does, without its buffer conventions
// (GNU's strerror_r and the others differ).
std::string systemText(int error) { return std::generic_category().message(error); }

}  // namespace vorn
