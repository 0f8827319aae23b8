// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "loaded_module.h"

#include <vector>

namespace vorn::test {

// Brings the module to a state where components can be created, then drives them by script. SetUp
// must succeed first, as a fatal failure there makes GoogleTest skip the test body. run() sends a
// request and fetches its answer through reply(), whatever the request's result was.
void LoadedModuleTest::SetUp() {
  resetJournal();
  ASSERT_TRUE(sut.load(VORN_TEST_MODULE_PATH, nullptr, nullptr)) << sut.lastError();
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_initialise(&tables.host, &status), VORN_RESULT_OK);
}

void* LoadedModuleTest::create(const char* text) {
  void* component = nullptr;
  int32_t status = 0;
  EXPECT_EQ(sut.vorn_create_component(&tables.context, text, &component, &status), VORN_RESULT_OK);
  EXPECT_NE(component, nullptr);
  return component;
}

std::string LoadedModuleTest::run(void* component, const std::string& script, uint32_t* result) {
  int32_t status = 0;
  const uint32_t got =
      sut.vorn_component_request(component, script.c_str(), static_cast<uint32_t>(script.size()), &status);
  if (result != nullptr) {
    *result = got;
  }
  return reply(component);
}

std::string LoadedModuleTest::reply(void* component) {
  uint32_t size = 0;
  int32_t status = 0;
  // Asks only for the size; the result is ignored because a zero capacity is normally refused.
  sut.vorn_component_getRequestReply(component, nullptr, 0, &size, &status);
  // The extra byte keeps data() usable when the reply is empty.
  std::vector<char> buffer(size + 1);
  EXPECT_EQ(sut.vorn_component_getRequestReply(component, buffer.data(), size, &size, &status),
            VORN_RESULT_OK);
  return std::string(buffer.data(), size);
}

}  // namespace vorn::test
