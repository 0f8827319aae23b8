// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How many times slower than a plain build the tests run here: 1, unless the build says otherwise
// (the valgrind preset sets VORN_TEST_TIME_SCALE). A deadline that a healthy remote must meet, and
// the watchdog's limit, are multiplied by it; nothing else about a test changes.
#pragma once

namespace vorn::test {

#ifdef VORN_TEST_TIME_SCALE
constexpr int kTimeScale = VORN_TEST_TIME_SCALE;
#else
constexpr int kTimeScale = 1;
#endif

}  // namespace vorn::test
