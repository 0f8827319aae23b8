// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Every message of the catalogue, request and reply, between the real ends: a host session and a
// VornRemote running the scriptable test module. Each call is written by the session and read by the
// remote's dispatcher, whose reply the session reads back; each service message is written by the
// remote's service entry and read by the host's service handler, whose reply the entry reads back
// (the module reports what it got); the two calls of the checking extension are made by vorn-check's
// own functions. Every message on the wire, seen by the session's tap, is decoded by the decoder
// to its name and its catalogue's kinds, from its end, on its channel, with nothing left over.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "protocol/message_decoder.h"
#include "support/watchdog.h"
#include "vorn-check/remote_facts.h"
#include "vorn/host/host_session.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Seen {
  std::string channel;
  bool sentByHost;
  std::vector<unsigned char> bytes;
};

// Answers every service of the tables; a fetch brings one row of two values, one of them null.
class AnsweringServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService which, int32_t, int32_t status) override {
    return {0, vorn::serviceName(which), status + 1};
  }
  vorn::ServiceAnswer password(int32_t, const std::string& name, int32_t status) override {
    return {0, "secret of " + name, status + 1};
  }
  vorn::ServiceAnswer filePath(int32_t, const std::string& name, int32_t status) override {
    return {0, "/path/of/" + name, status + 1};
  }
  void trace(int32_t, const std::string& text) override { traced.push_back(text); }
  vorn::StatusAnswer report(int32_t, const std::string& data, int32_t status) override {
    const std::lock_guard<std::mutex> lock(mutex);
    reported.push_back(data);
    return {0, status + 1};
  }
  vorn::StatusAnswer send(int32_t, const std::string& data, int32_t status) override {
    const std::lock_guard<std::mutex> lock(mutex);
    sent.push_back(data);
    return {0, status + 1};
  }
  vorn::FetchAnswer bulkFetch(const vorn::FetchRequest& request) override {
    vorn::FetchAnswer answer;
    answer.values = {std::string("r0c0"), std::nullopt};
    answer.valuesPerRow = 2;
    answer.rows = 1;
    answer.status = request.status + 1;
    return answer;
  }
  vorn::StatusAnswer rewind(int32_t, int32_t status) override { return {0, status + 1}; }

  std::mutex mutex;
  std::vector<std::string> traced, reported, sent;
};

class CatalogueRoundTripTest : public ::testing::Test {
 protected:
  void start() {
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    options.tap = [this](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
      const std::lock_guard<std::mutex> lock(tapMutex_);
      seen_.push_back(Seen{channel, sent, std::vector<unsigned char>(bytes, bytes + n)});
    };
    session_ = vorn::HostSession::start(services_, options);
  }

  std::vector<Seen> seen() {
    const std::lock_guard<std::mutex> lock(tapMutex_);
    return seen_;
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  AnsweringServices services_;
  std::unique_ptr<vorn::HostSession> session_;
  std::mutex tapMutex_;
  std::vector<Seen> seen_;
};

TEST_F(CatalogueRoundTripTest, EveryMessageCrossesBetweenTheRealEndsAndDecodesByTheCatalogue) {
  start();
  vorn::HostSession& s = *session_;
  // The calls of the host, each answered as the module answers it; every one of them ends in a
  // reply that the session took as well-formed (or it would have raised SessionError).
  ASSERT_EQ(s.defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  EXPECT_EQ(s.lastLoadFailure(), "");
  EXPECT_EQ(s.initialise(1, 5).status, 5);
  EXPECT_THAT(s.getModuleInformation(4096).bytes, HasSubstr("vorn_test_module"));
  ASSERT_EQ(s.createComponent(2, "").result, 0u);
  ASSERT_EQ(s.createPeer(2, 7, "rows 2 cols 2").result, 0u);
  EXPECT_EQ(s.configure(3).status, 3);
  EXPECT_EQ(s.getDataModel(4, 4096).bytes, "<dataModel index=\"4\"/>");
  EXPECT_EQ(s.getExecutionRequirements(4096).result, 0u);
  ASSERT_EQ(s.beginExecution(3, 4).result, 0u);
  ASSERT_EQ(s.beginInteraction(5).result, 0u);

  // The module calls every service; each line of its reply is what the entry read back.
  ASSERT_EQ(s.request("status 10\n"
                      "GetHostInformation 64\nGetContextInformation 64\nGetParameters 64\nGetDataModel 64\n"
                      "GetSQLGeneration 64\nGetOutputDataModel 64\nGetPassword db 64\nGetFilePath log 64\n"
                      "Trace hello\nReport 50%\nSend ping\nBulkFetch 8\nRewind")
                .result,
            0u);
  const std::string outcome = s.getRequestReply(1 << 16).bytes;
  for (const char* line :
       {"GetHostInformation result=0 status=11 size=18 guard=ok data=GetHostInformation",
        "GetContextInformation result=0 status=11 size=21", "GetParameters result=0 status=11 size=13",
        "GetDataModel result=0 status=11 size=12", "GetSQLGeneration result=0 status=11 size=16",
        "GetOutputDataModel result=0 status=11 size=18",
        "GetPassword result=0 status=11 text=unchanged size=12 guard=ok data=secret of db",
        "GetFilePath result=0 status=11 text=unchanged size=12 guard=ok data=/path/of/log", "Trace done",
        "Report result=0 status=11", "Send result=0 status=11",
        "BulkFetch result=0 status=11 valuesPerRow=2 rows=1 guard=ok values=r0c0,\\N",
        "Rewind result=0 status=11"})
    EXPECT_THAT(outcome, HasSubstr(line));
  EXPECT_THAT(outcome, Not(HasSubstr("result=23")));
  EXPECT_EQ(services_.traced, std::vector<std::string>{"hello"});

  EXPECT_EQ(s.endInteraction().result, 0u);
  EXPECT_EQ(s.cancelExecution(6).status, 6);
  EXPECT_EQ(s.endExecution().result, 0u);
  EXPECT_EQ(s.nextRecord().result, 0u);
  EXPECT_EQ(s.getRecordValue(1).value, std::optional<std::string>("r0c1"));
  const vorn::BulkFetchResult fetched = s.bulkFetch(8);
  EXPECT_EQ(fetched.values, (std::vector<vorn::Value>{std::string("r1c0"), std::string("r1c1")}));
  EXPECT_EQ(s.getErrorDetail(4096).bytes, "no error");
  EXPECT_EQ(s.getSQLGeneration(4096).bytes, "SELECT 1");
  EXPECT_EQ(s.getCatalogueInformation("q", 4096).bytes, "<catalogue query=\"q\"/>");
  ASSERT_TRUE(vorn::beginChecking(s));
  ASSERT_TRUE(vorn::readFacts(s));
  EXPECT_EQ(s.destroyComponent().result, 0u);
  EXPECT_EQ(s.terminate(), 0);

  // Every message on the wire decodes to a message of the catalogue, whole, and came from its end on
  // its channel; every message of the catalogue went both ways.
  std::map<std::string, const Remote::MessageInfo*> catalogue;
  for (const Remote::MessageInfo& info : Remote::messageCatalogue()) catalogue[info.name] = &info;
  std::set<std::string> requests, replies;
  Remote::MessageDecoder decoder;
  for (const Seen& message : seen()) {
    const Remote::DecodedMessage decoded =
        decoder.decode(message.channel, message.bytes.data(), static_cast<uint32_t>(message.bytes.size()));
    const std::string described = message.channel + ": " + Remote::describeMessage(decoded);
    SCOPED_TRACE(described);
    ASSERT_TRUE(decoded.known);
    EXPECT_FALSE(decoded.malformed);
    EXPECT_FALSE(decoded.noHandler);
    const Remote::MessageInfo& info = *catalogue.at(decoded.name);
    EXPECT_EQ(message.channel, Remote::channelName(info.channel));
    // A request comes from its sender, its reply from the other end.
    EXPECT_EQ(message.sentByHost, (info.sender == Remote::Sender::Host) != decoded.reply);
    ASSERT_EQ(decoded.arguments.size(), decoded.reply && !info.hasResult ? 0u : info.arguments.size());
    for (size_t i = 0; i < decoded.arguments.size(); ++i)
      EXPECT_EQ(decoded.arguments[i].kind, info.arguments[i]);
    (decoded.reply ? replies : requests).insert(decoded.name);
  }
  for (const auto& [name, info] : catalogue) {
    EXPECT_EQ(requests.count(name), 1u) << name << " was not requested";
    EXPECT_EQ(replies.count(name), 1u) << name << " was not answered";
  }
}

}  // namespace
