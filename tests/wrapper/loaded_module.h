// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A fixture that loads vorn_test_module for real through ExtensionWrapper, initialises it with the
// journal-keeping test tables and offers verbs to create components and run command scripts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_tables.h"
#include "wrapper/extension_wrapper.h"

namespace vorn::test {

class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A new component of the module, made from `text` (itself a command script).
  void* create(const char* text = "");
  // Runs `script` through vorn_component_request and returns the module's reply.
  std::string run(void* component, const std::string& script, uint32_t* result = nullptr);
  // The module's current request reply.
  std::string reply(void* component);

  // The tables outlive the wrapper, which is destroyed first and unloads the module.
  TestTables tables;
  ExtensionWrapper sut;
};

}  // namespace vorn::test
