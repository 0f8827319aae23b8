// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host process of the storage tests: this test binary started in child mode kLimitedHostMode
// (support/child_mode.h), which starts sessions under a limit the test chooses and writes one line
// per outcome on standard output; its exit code is 0 unless it went wrong. POSIX only. Its
// arguments after the mode:
//   shm <KiB> <sessions>   in a mount namespace of its own, on a /dev/shm of <KiB> (root only:
//                          "skip <reason>" otherwise), starts <sessions> sessions one after the
//                          other, then sends a request of 900 KiB on each that started;
//                          "<n> ran" or "<n> error <kind> <text>" per session
//   fsize <bytes>          under a file-size limit of <bytes>, starts one session: "started" or
//                          "error <kind> <text>", then "xfsz <count>", the SIGXFSZ signals that
//                          reached the process's own handler
#pragma once

namespace vorn::test {

inline constexpr char kLimitedHostMode[] = "limited-host";

}  // namespace vorn::test
