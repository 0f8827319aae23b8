// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// CSV input from a pipe, named through /proc/self/fd (POSIX).

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "csv_rows.h"
#include "vorn-run/csv_source.h"

namespace {

using vorn::CsvSource;
using vorn::test::readAll;
using vorn::test::render;

TEST(VornRunCsvPipeTest, APipeIsReadIntoMemorySoThatRewindStillWorks) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = "a,b\n1,\n,\"\"\n";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  auto source = CsvSource::open("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  EXPECT_EQ(render(readAll(*source)), "1|<null>;<null>|");
  ASSERT_TRUE(source->rewind());
  EXPECT_EQ(render(readAll(*source)), "1|<null>;<null>|");
}

}  // namespace
