// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A remote program that breaks the protocol on purpose. Started by a host session like VornRemote,
// it opens the channels of the base name it is given (its last argument) and answers the host from
// the script in the file that VORN_TEST_REMOTE_SCRIPT names, in the form parseScript() reads. It
// runs until the host kills it, as the host does at the end of every session.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/fake_remote_end.h"
#include "support/test_platform.h"

int main(int argc, char** argv) {
  const char* path = std::getenv("VORN_TEST_REMOTE_SCRIPT");
  if (argc < 2 || path == nullptr) {
    std::fprintf(stderr, "usage: VORN_TEST_REMOTE_SCRIPT=<file> vorn_test_scripted_remote <base name>\n");
    return 64;
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> script((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return 66;
  vorn::test::FakeRemoteEnd remote(argv[argc - 1], static_cast<int>(vorn::test::currentProcessId()),
                                   vorn::test::parseScript(script.data(), script.size()));
  vorn::test::sleepUntilKilled();
}
