// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The cleanup of leftover shared objects over a scratch folder: an object some process maps, holds
// open or names on its command line is kept, as are new ones and those of others.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir_test.h"
#include "vorn-run/leftover_objects.h"

namespace {

using ::testing::UnorderedElementsAre;
using vorn::LeftoverObjects;

class VornRunCleanupTest : public vorn::test::ScratchDirTest {
 protected:
  // An object file in the scratch folder, last changed `age` seconds ago.
  std::string object(const std::string& name, int age = 60) {
    const std::string path = write(name, "bytes");
    const timespec then[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, 0), 0);
    return path;
  }
  static std::string base(char digit) { return "vorn-" + std::string(32, digit); }
  bool exists(const std::string& name) const { return ::access((dir_ + "/" + name).c_str(), F_OK) == 0; }
};

TEST_F(VornRunCleanupTest, RemovesOnlyTheCallersUnusedObjectsOfThisNaming) {
  const std::string leftSegment = base('1') + ".main";
  const std::string leftSemaphore = "sem." + base('1') + "_main.toremote";
  const std::string open = base('2') + ".main";
  const std::string mapped = base('3') + ".async_toremote";
  const std::string named = "sem." + base('4') + "_main.fromremote";
  const std::string fresh = base('5') + ".main";
  const std::string foreign = base('6') + ".main";
  const std::string otherName = "vorn-test-1-limits.main";
  object(leftSegment);
  object(leftSemaphore);
  const int held = ::open(object(open).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const int toMap = ::open(object(mapped).c_str(), O_RDONLY);
  ASSERT_GE(toMap, 0);
  void* mapping = ::mmap(nullptr, 5, PROT_READ, MAP_SHARED, toMap, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  ::close(toMap);  // the mapping alone keeps it in use
  object(named);
  object(fresh, 0);
  std::vector<std::string> kept = {open, mapped, named, fresh, otherName};
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(object(foreign).c_str(), 65534, 65534), 0);
    kept.push_back(foreign);
  }
  object(otherName);
  ASSERT_EQ(::mkdir((dir_ + "/" + base('7') + ".main").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(leftSegment.c_str(), (dir_ + "/" + base('8') + ".main").c_str()), 0);
  written_.push_back(dir_ + "/" + base('8') + ".main");

  // A process whose command line names a base name, as a live remote's does.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t remote = ::fork();
  ASSERT_GE(remote, 0);
  if (remote == 0) {
    ::dup2(gate[0], STDIN_FILENO);
    ::close(gate[1]);
    ::execl("/bin/sh", "/bin/sh", "-c", "read line", base('4').c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(gate[0]);
  // Its command line is the shell's once it has started.
  for (int i = 0; i < 3000; ++i) {
    std::ifstream cmdline("/proc/" + std::to_string(remote) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (text.find(base('4')) != std::string::npos) break;
    ::usleep(1000);
  }

  const vorn::CleanupReport report = LeftoverObjects::removeUnused(dir_);
  ::close(gate[1]);
  ::waitpid(remote, nullptr, 0);
  ::munmap(mapping, 5);
  ::close(held);

  EXPECT_THAT(report.removed, UnorderedElementsAre(leftSegment, leftSemaphore));
  EXPECT_THAT(report.inUse, UnorderedElementsAre(open, mapped, named));
  EXPECT_FALSE(exists(leftSegment));
  EXPECT_FALSE(exists(leftSemaphore));
  for (const std::string& name : kept) EXPECT_TRUE(exists(name)) << name;
  struct stat link {};
  EXPECT_EQ(::lstat((dir_ + "/" + base('8') + ".main").c_str(), &link), 0) << "a symbolic link was removed";
  EXPECT_EQ(::rmdir((dir_ + "/" + base('7') + ".main").c_str()), 0) << "the folder was touched";
}

}  // namespace
