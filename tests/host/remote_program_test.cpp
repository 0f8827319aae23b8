// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Where a session finds VornRemote: the application's path as it is, a bare name in the absolute
// folders of PATH, else the places of the build; never the working directory, and an error that
// lists every place looked at.

#include "remote_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using vorn::RemoteProgram;
using vorn::SessionError;

constexpr char kProgram[] = "#!/bin/sh\nexit 0\n";

class RemoteProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // A program of the right name in the working directory, where nothing may be taken from.
    planted_ = scratch_.write("VornRemote", kProgram, 0755);
  }
  std::string folder(const std::string& name) const { return scratch_.path() + "/" + name; }

  // The error `find(requested)` raises; fails the test when it returns a program instead.
  std::string errorOf(const RemoteProgram& sut, const std::string& requested) {
    try {
      const std::string found = sut.find(requested);
      ADD_FAILURE() << "found \"" << found << "\"";
    } catch (const SessionError& e) {
      EXPECT_EQ(e.kind(), SessionError::Kind::Crashed);
      return e.what();
    }
    return {};
  }

  vorn::test::ScratchFolder scratch_;
  vorn::test::WorkingDirectory cwd_{scratch_.path()};
  std::string planted_;
};

TEST_F(RemoteProgramTest, TheFirstPlaceHoldingAnExecutableProgramIsTaken) {
  scratch_.write("plain/VornRemote", kProgram, 0644);                // not executable
  std::filesystem::create_directories(folder("folder/VornRemote"));  // not a file
  const std::string installed = scratch_.write("installed/VornRemote", kProgram, 0755);
  const std::string built = scratch_.write("built/VornRemote", kProgram, 0755);
  const RemoteProgram sut({{folder("missing/VornRemote"), "beside the running executable"},
                           {folder("plain/VornRemote"), "plain"},
                           {folder("folder/VornRemote"), "folder"},
                           {installed, "installed"},
                           {built, "in the build tree"}},
                          scratch_.path());
  EXPECT_EQ(sut.find(""), installed);
}

TEST_F(RemoteProgramTest, WithNoPlaceHoldingItTheErrorListsThemAndNothingElseIsTried) {
  // PATH holds a program too: without a name, the application did not ask for a search.
  const RemoteProgram sut({{folder("beside/VornRemote"), "beside the running executable"},
                           {folder("installed/VornRemote"), "installed"}},
                          scratch_.path() + ":.:");
  EXPECT_THAT(errorOf(sut, ""),
              AllOf(HasSubstr("no VornRemote program found"),
                    HasSubstr("\"" + folder("beside/VornRemote") + "\" (beside the running executable)"),
                    HasSubstr("\"" + folder("installed/VornRemote") + "\" (installed)")));
}

TEST_F(RemoteProgramTest, ABareNameIsSoughtInTheAbsoluteFoldersOfPathOnly) {
  const std::string second = scratch_.write("second/VornRemote", kProgram, 0755);
  scratch_.write("first/other", kProgram, 0755);
  struct Case {
    std::string searchPath;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {folder("first") + ":" + folder("second"), second},
      // The working directory in each spelling PATH has for it, and a relative folder.
      {".:" + folder("first") + "::" + folder("second"), second},
      {":.:./:second", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searchPath);
    const RemoteProgram sut({{folder("beside/VornRemote"), "beside the running executable"}}, c.searchPath);
    if (!c.found.empty()) {
      EXPECT_EQ(sut.find("VornRemote"), c.found);
      continue;
    }
    const std::string error = errorOf(sut, "VornRemote");
    EXPECT_THAT(error, HasSubstr("no program \"VornRemote\" found in PATH"));
    EXPECT_THAT(error, HasSubstr("the working directory is never searched"));
  }
}

TEST_F(RemoteProgramTest, TheErrorOfASearchNamesTheFoldersSearched) {
  const RemoteProgram sut({}, folder("first") + ":.:" + folder("second"));
  EXPECT_THAT(errorOf(sut, "VornRemote"),
              AllOf(HasSubstr("\"" + folder("first") + "\""), HasSubstr("\"" + folder("second") + "\"")));
}

TEST_F(RemoteProgramTest, APathWithASlashIsTheApplicationsChoiceAndUsedAsItIs) {
  const RemoteProgram sut({}, "");
  for (const std::string& path : {std::string("./VornRemote"), std::string("bin/VornRemote"), planted_}) {
    EXPECT_EQ(sut.find(path), path);
  }
}

}  // namespace
