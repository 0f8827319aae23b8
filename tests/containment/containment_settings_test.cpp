// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The arguments through which the host tells the remote what to apply: what the host writes the
// remote reads back, the base name stays the last argument, and what either end does not know is
// ignored.

#include "containment/containment_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Remote::ContainmentSettings;

ContainmentSettings readBack(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "VornRemote");
  arguments.push_back("B");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ContainmentSettings::fromArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(ContainmentSettingsTest, WhatTheHostWritesTheRemoteReadsBack) {
  ContainmentSettings settings;
  settings.allocationReport = true;
  settings.sandbox = true;
  settings.strict = true;
  settings.allowNetwork = true;
  settings.allowRead = {"/a", "/with=equals"};
  settings.allowWrite = {"/b"};
  const ContainmentSettings back = readBack(settings.toArguments());
  EXPECT_TRUE(back.allocationReport);
  EXPECT_TRUE(back.sandbox);
  EXPECT_TRUE(back.strict);
  EXPECT_TRUE(back.allowNetwork);
  EXPECT_EQ(back.allowRead, settings.allowRead);
  EXPECT_EQ(back.allowWrite, settings.allowWrite);
}

TEST(ContainmentSettingsTest, DefaultsWriteNothingAndUnknownOrLoneArgumentsAreIgnored) {
  EXPECT_TRUE(ContainmentSettings{}.toArguments().empty());
  struct Case {
    std::vector<std::string> arguments;
    bool sandbox;
    size_t readable;
  };
  const Case cases[] = {
      {{"--something-later", "x"}, false, 0},
      // The sandbox's parts without the sandbox mean nothing.
      {{"--allow-read=/a", "--sandbox-strict"}, false, 0},
      {{"--sandbox", "--allow-read=/a", "--unknown=1"}, true, 1},
  };
  for (const Case& c : cases) {
    const ContainmentSettings back = readBack(c.arguments);
    EXPECT_EQ(back.sandbox, c.sandbox);
    EXPECT_EQ(back.allowRead.size(), c.readable);
  }
  // The base name itself is never read as a setting, whatever it looks like.
  const char* argv[] = {"VornRemote", "--sandbox"};
  EXPECT_FALSE(ContainmentSettings::fromArguments(2, argv).sandbox);
}

}  // namespace
