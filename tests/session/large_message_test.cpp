// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Large messages through a session, each way: a request's text sent from the caller's own string
// and echoed from where it lies at the remote, the application's answers to the module's services
// sent from where they lie, and replies read into a result kept from call to call. Every byte
// arrives, and nothing of a longer message before shows in a shorter one.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace {

std::string alphabet(size_t n) {
  std::string text(n, ' ');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// The module's own digest of a buffer (FNV-1a, 64 bits), as its "secret" option shows it.
std::string digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Answers GetDataModel with the alphabet of the next length in line.
class SizedAnswers : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (which != vorn::TextService::DataModel || lengths.empty())
      return HostServices::text(which, handle, status);
    const size_t n = lengths.front();
    lengths.erase(lengths.begin());
    return {0, alphabet(n), status};
  }
  std::vector<size_t> lengths;
};

class LargeMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    options.callDeadline = std::chrono::seconds(60);
    options.mainSegmentSize = 64 * 1024;  // many chunks per message
    session = vorn::HostSession::start(services, options);
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->createComponent(2, "").result, 0u);
  }
  void TearDown() override {
    if (session) {
      EXPECT_EQ(session->terminate(), 0);
    }
  }

  const vorn::test::Watchdog watchdog{std::chrono::seconds(120)};
  SizedAnswers services;
  std::unique_ptr<vorn::HostSession> session;
};

TEST_F(LargeMessageTest, AMegabyteRequestReachesTheModuleWhole) {
  // The module runs the first line and skips the empty ones; it reports the whole length.
  const std::string script = "echo\n" + std::string(1 << 20, '\n') + "echo";
  ASSERT_EQ(session->request(script).result, 0u);
  const vorn::BufferResult reply = session->getRequestReply(256);
  EXPECT_EQ(reply.bytes, "echo length=" + std::to_string(script.size()) +
                             "\necho length=" + std::to_string(script.size()));
}

TEST_F(LargeMessageTest, ServiceAnswersOfEverySizeReachTheModuleWhole) {
  // Longer answers first, two in one request: each goes out from the application's own string,
  // which the next answer replaces, and no byte of one shows in another.
  const std::vector<size_t> lengths = {size_t{1} << 20, 300000, 100000, 70000, 10};
  services.lengths = lengths;
  std::string script;
  for (size_t i = 0; i < lengths.size(); ++i) script += "GetDataModel 2097152 secret\n";
  ASSERT_EQ(session->request(script).result, 0u);
  const std::string reply = session->getRequestReply(64 * 1024).bytes;
  for (const size_t n : lengths) {
    SCOPED_TRACE(n);
    EXPECT_NE(reply.find("size=" + std::to_string(n) + " guard=ok digest=" + digest(alphabet(n))),
              std::string::npos)
        << reply;
  }
}

TEST_F(LargeMessageTest, RepliesReadIntoAKeptResultHoldExactlyTheirOwnBytes) {
  vorn::BufferResult kept;
  for (const size_t n : {size_t{1} << 20, size_t{100000}, size_t{70000}, size_t{10}}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(session->request("set fill getRequestReply " + std::to_string(n)).result, 0u);
    session->getRequestReply(kept, 2u << 20);
    ASSERT_EQ(kept.result, 0u);
    EXPECT_TRUE(kept.present);
    EXPECT_EQ(kept.size, n);
    EXPECT_EQ(kept.bytes, alphabet(n));
  }
}

}  // namespace
