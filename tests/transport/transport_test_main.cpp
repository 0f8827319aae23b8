// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The transport tests' entry. Run with "--child=<mode> ..." the binary plays a helper process for a
// test instead of running the tests.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vorn::test {
int openAsOtherUser(const std::string& base);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child=open-as-other-user") == 0)
    return vorn::test::openAsOtherUser(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
