// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Where a session finds VornRemote.exe on Windows: a path (with a separator or a drive) as it is,
// a bare name in the absolute folders of PATH (";" between them, ".exe" tried for a name without
// an extension), else the places of the build; never the working directory.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "remote_program.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using vorn::RemoteProgram;
using vorn::SessionError;

// A folder of the test's own, the working directory while the test runs, removed afterwards.
class RemoteProgramWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("vorn-program-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    write("VornRemote.exe");  // planted in the working directory, where nothing may be taken from
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string folder(const std::string& name) const { return (root_ / name).string(); }
  std::string write(const std::string& name) const {
    const std::filesystem::path file = root_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "MZ";
    return file.string();
  }
  std::string errorOf(const RemoteProgram& sut, const std::string& requested) {
    try {
      ADD_FAILURE() << "found \"" << sut.find(requested) << "\"";
    } catch (const SessionError& e) {
      EXPECT_EQ(e.kind(), SessionError::Kind::Crashed);
      return e.what();
    }
    return {};
  }

  std::filesystem::path root_;
  std::filesystem::path previous_;
};

TEST_F(RemoteProgramWin32Test, TheFirstPlaceHoldingAProgramIsTakenAndRelativeOnesAreSkipped) {
  std::filesystem::create_directories(folder("folder\\VornRemote.exe"));  // not a file
  const std::string installed = write("installed\\VornRemote.exe");
  const RemoteProgram sut({{"VornRemote.exe", "relative"},
                           {"\\VornRemote.exe", "on the current drive"},
                           {folder("missing\\VornRemote.exe"), "beside the running executable"},
                           {folder("folder\\VornRemote.exe"), "folder"},
                           {installed, "installed"}},
                          "");
  EXPECT_EQ(sut.find(""), installed);
}

TEST_F(RemoteProgramWin32Test, ABareNameIsSoughtInTheAbsoluteFoldersOfPathWithExeAdded) {
  const std::string second = write("second\\VornRemote.exe");
  write("first\\other.exe");
  struct Case {
    std::string searchPath;
    std::string requested;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {folder("first") + ";" + folder("second"), "VornRemote", second},
      {folder("first") + ";" + folder("second") + "\\", "VornRemote.exe", second},
      // The working directory in each spelling PATH has for it, and a relative folder.
      {".;" + folder("first") + ";;" + folder("second"), "VornRemote", second},
      {";.;.\\;second", "VornRemote", ""},
      {"", "VornRemote", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searchPath + " " + c.requested);
    const RemoteProgram sut({}, c.searchPath);
    if (!c.found.empty()) {
      EXPECT_EQ(sut.find(c.requested), c.found);
      continue;
    }
    EXPECT_THAT(errorOf(sut, c.requested),
                AllOf(HasSubstr("found in PATH"), HasSubstr("the working directory is never searched")));
  }
}

TEST_F(RemoteProgramWin32Test, APathIsTheApplicationsChoiceAndUsedAsItIs) {
  const RemoteProgram sut({}, "");
  for (const std::string& path : {std::string(".\\VornRemote.exe"), std::string("bin/VornRemote.exe"),
                                  std::string("C:VornRemote.exe"), folder("VornRemote.exe")}) {
    EXPECT_EQ(sut.find(path), path);
  }
}

}  // namespace
