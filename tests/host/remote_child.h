// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host tests' helper processes: this test binary run again with "--child=<mode>" plays the
// remote end (or just a process that ends in a chosen way) for a test.
#pragma once

#include <string>
#include <vector>

namespace vorn::test {

// The modes, with the arguments after the mode:
//   echo <base>                     opens the three channels and echoes every message on each, in
//                                   order, until the empty message; exits 0
//   exit-after-receive <base> <n>   opens "main", takes one message, exits with code n
//   kill-after-receive <base>       opens "main", takes one message, is killed by SIGKILL
//   silent <base>                   opens "main", takes one message, never answers
//   exit-at-once <base> <n>         opens nothing, exits with code n
//   exit <n>                        exits with code n at once
//   sleep                           sleeps until killed
//   fd-closed <fd>                  exits 0 when descriptor fd is not open, 1 otherwise
// A channel that cannot be opened ends the child with code 100.
int runChild(const std::string& mode, const std::vector<std::string>& args);

// The path of this test binary.
std::string selfPath();

// The argument list that starts this binary in `mode`.
std::vector<std::string> childArguments(const std::string& mode, const std::vector<std::string>& args = {});

}  // namespace vorn::test
