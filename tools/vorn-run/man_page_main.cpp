// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Writes vorn-run's manual page (roff), made from the same option table as its --help, to the file
// named by the one argument; the build runs it and installs the page.

#include <cstdio>
#include <fstream>
#include <string>

#include "vorn-run/command_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vorn-run-man-page FILE\n", stderr);
    return 2;
  }
  std::ofstream page(argv[1], std::ios::binary | std::ios::trunc);
  page << vorn::CommandLine::manPage();
  page.close();
  if (!page) {
    std::fprintf(stderr, "vorn-run-man-page: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
