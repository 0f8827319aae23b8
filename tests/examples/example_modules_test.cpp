// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the three example libraries have in common: their one exported symbol, their module
// information, and the interaction flag the program reads from their table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vorn/module.h>

#include "example_fixture.h"
#include "wrapper/module_library.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::test::ExampleTest;

struct ModuleCase {
  const char* path;
  const char* name;
  bool interaction;
};

constexpr ModuleCase kModules[] = {
    {VORN_EXAMPLE_UPPER_COLUMNS_PATH, "upper-columns", false},
    {VORN_EXAMPLE_AGGREGATE_PATH, "aggregate", false},
    {VORN_EXAMPLE_INTERACTIVE_PATH, "interactive", true},
};

class ExampleModulesTest : public ExampleTest {};

TEST_F(ExampleModulesTest, EachLibraryExportsOnlyItsEntry) {
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.path);
    vorn::ModuleLibrary library;
    ASSERT_TRUE(library.open(c.path)) << library.error();
    EXPECT_NE(library.function(VORN_MODULE_ENTRY_SYMBOL), nullptr);
    for (const char* hidden : {"exFetchText", "exCopyValue", "exFlagSet"}) {
      EXPECT_EQ(library.function(hidden), nullptr) << hidden;
    }
  }
}

TEST_F(ExampleModulesTest, EachModuleDescribesItselfAndSaysWhetherItTakesRequests) {
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.name);
    resetHost();
    start(c.path);
    const vorn::BufferResult information = session().getModuleInformation(4096);
    EXPECT_EQ(information.result, 0u);
    EXPECT_THAT(information.bytes, StartsWith(std::string("<ModuleInformation name=\"") + c.name + "\""));
    EXPECT_THAT(information.bytes, HasSubstr(std::string("<Interaction supported=\"") +
                                             (c.interaction ? "true" : "false") + "\"/>"));
    // Too small a buffer: nothing written, and the size it would need.
    const vorn::BufferResult tooSmall = session().getModuleInformation(8);
    EXPECT_EQ(tooSmall.result, VORN_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall.size, information.bytes.size());
    TearDown();

    vorn::test::ExampleHost host;
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    auto session = vorn::HostSession::start(host, options);
    EXPECT_EQ(session->defineTargetLibrary(c.path).supportsInteraction, c.interaction);
    EXPECT_EQ(session->terminate(), 0);
  }
}

}  // namespace
