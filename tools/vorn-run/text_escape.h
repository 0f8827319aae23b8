// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Texts from the module shown to a person: on a terminal, control bytes could move the cursor or
// change its settings, so they are written as escapes instead.
#pragma once

#include <string>

namespace vorn {

// Control bytes (below 0x20 but tab, and 0x7f) as \xNN; everything else unchanged. For one line on
// standard error: a line break becomes \x0a too.
std::string escapeForTerminal(const std::string& text);

// One reply on one line: "\\" for a backslash, "\n" and "\r" for line breaks, "\t" for a tab, other
// control bytes as \xNN. The result can be decoded back to the reply's bytes.
std::string escapeReply(const std::string& text);

}  // namespace vorn
