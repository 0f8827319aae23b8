// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How a death test's child ended, named once for both platforms: a crash is SIGSEGV on POSIX and
// the access violation's exception code on Windows (the code is the process's exit code there, in
// full, as the test process sees it); abort() is SIGABRT on POSIX and exit code 3 on Windows.
#pragma once

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <csignal>
#endif

namespace vorn::test {

#if defined(_WIN32)
inline constexpr int kAccessViolation = static_cast<int>(0xC0000005u);
inline ::testing::ExitedWithCode crashed() { return ::testing::ExitedWithCode(kAccessViolation); }
inline ::testing::ExitedWithCode aborted() { return ::testing::ExitedWithCode(3); }
#else
inline ::testing::KilledBySignal crashed() { return ::testing::KilledBySignal(SIGSEGV); }
inline ::testing::KilledBySignal aborted() { return ::testing::KilledBySignal(SIGABRT); }
#endif

}  // namespace vorn::test
