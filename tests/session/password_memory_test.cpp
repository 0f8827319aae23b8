// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A password outlives its call nowhere in the remote: after the module's GetPassword the whole
// memory of the real VornRemote process (every readable mapping, the shared segments included) is
// searched for the secret, while a file path answered the same way is found there.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Where any of `needles` (of one length) lies in the memory of process `pid`: one "mapping+offset"
// per find. Nothing when the kernel does not let this process read that memory at all.
std::optional<std::vector<std::string>> findInMemory(int pid, const std::vector<std::string>& needles) {
  const size_t length = needles.front().size();
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) return std::nullopt;
  // Larger mappings than this are the sanitizers' shadow memory: terabytes of address space that
  // hold none of the process's own bytes and would take hours to read.
  constexpr uint64_t kLargestMapping = 4ull << 30;
  constexpr size_t kBlock = 1 << 20;
  std::vector<std::string> finds;
  std::vector<char> block(kBlock + length);
  bool readAny = false;
  std::string line;
  while (std::getline(maps, line)) {
    uint64_t start = 0, end = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s %*s %*s %*s %n", &start, &end, perms,
                    &pathAt) < 3)
      continue;
    const std::string path = pathAt > 0 ? line.substr(static_cast<size_t>(pathAt)) : "";
    if (perms[0] != 'r' || end - start > kLargestMapping || path == "[vvar]" || path == "[vsyscall]")
      continue;
    // Blocks overlap by a needle's length less one, so that a find across a border is seen.
    for (uint64_t at = start; at < end; at += kBlock) {
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlock + length - 1, end - at));
      const ssize_t got = ::pread(mem, block.data(), wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a range the kernel will not read (a guard page, say)
      readAny = true;
      for (const std::string& needle : needles) {
        const char* from = block.data();
        const char* const limit = block.data() + got;
        while (const void* hit = ::memmem(from, static_cast<size_t>(limit - from), needle.data(), length)) {
          const auto inBlock = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
          if (inBlock < kBlock)
            finds.push_back((path.empty() ? "anonymous" : path) + " at " +
                            std::to_string(at - start + inBlock));
          from = static_cast<const char*>(hit) + 1;
        }
      }
    }
  }
  ::close(mem);
  if (!readAny) return std::nullopt;
  return finds;
}

// 256 random hex digits.
std::string randomText() {
  std::random_device random;
  std::ostringstream text;
  text << std::hex;
  for (int i = 0; i < 32; ++i) text << (random() | 0x80000000u);  // always eight digits
  return text.str();
}

// The text in pieces of kPiece bytes: a copy cut short by whatever was written over it still holds
// some of them.
constexpr size_t kPiece = 32;
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at + kPiece <= text.size(); at += kPiece) out.push_back(text.substr(at, kPiece));
  return out;
}

// FNV-1a, 64 bits, as the test module prints for a secret.
std::string digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

class KeyedServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer password(int32_t, const std::string&, int32_t status) override {
    return {0, secret, status};
  }
  vorn::ServiceAnswer filePath(int32_t, const std::string&, int32_t status) override {
    return {0, path, status};
  }
  std::string secret = randomText();
  std::string path = "/data/" + randomText();
};

struct SegmentCase {
  const char* what;
  uint32_t mainSegmentSize;
};

// The test module prints digests of what it got and wipes its buffers ("secret"), so the only
// copies left are the ones the remote itself made.
TEST(PasswordMemoryTest, NoCopyOfAPasswordStaysInTheRemoteAfterItsCall) {
  const SegmentCase cases[] = {
      {"one chunk", 1024 * 1024},
      // Chunks of 52 bytes: the reply fills the data area, and the transport's buffer grows while it comes.
      {"many chunks", 64},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.what);
    vorn::test::Watchdog watchdog(std::chrono::seconds(60));
    KeyedServices services;
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    options.mainSegmentSize = c.mainSegmentSize;
    auto session = vorn::HostSession::start(services, options);
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->createComponent(2, "component").result, 0u);

    struct Keyed {
      const char* script;
      std::string text;
      const char* reply;
    };
    const Keyed keyed[] = {{"GetPassword db 512 secret", services.secret, "GetPassword"},
                           {"GetFilePath in 512 secret", services.path, "GetFilePath"}};
    std::vector<std::string> found[2];
    for (int i = 0; i < 2; ++i) {
      session->request(keyed[i].script);
      // The remote now waits for the next call; its memory is as the service call left it.
      const std::optional<std::vector<std::string>> where =
          findInMemory(session->remotePid(), pieces(keyed[i].text));
      if (!where) GTEST_SKIP() << "the kernel does not let this process read the remote's memory";
      found[i] = *where;
      EXPECT_THAT(session->getRequestReply(4096).bytes,
                  HasSubstr(std::string(keyed[i].reply) +
                            " result=0 status=0 text=unchanged size=" + std::to_string(keyed[i].text.size()) +
                            " guard=ok digest=" + digest(keyed[i].text)));
    }
    EXPECT_THAT(found[0], IsEmpty()) << "pieces of the password are still in the remote's memory";
    // The same search sees what is not a secret: pieces of the file path stay.
    EXPECT_THAT(found[1], Not(IsEmpty())) << "the search found not even the file path";
    EXPECT_EQ(session->terminate(), 0);
  }
}

}  // namespace
