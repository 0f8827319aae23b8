// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/service_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "service_test_fixture.h"
#include "wrapper/vorn_xml_factory.h"

namespace {

using vorn::test::ServiceTest;

// Checks the function tables that a module calls its services through. The first two tests build
// tables without a process and look at their slots, their handles and how long they live. The
// later ones run on the ServiceTest fixture, whose host end records what reaches it, so an empty
// record shows that an entry sent nothing. Entries bound to the main channel are listed once as
// plain functions and run against marked outputs from threads that must be refused. The XML
// entries are held to the opposite rule: they work on either thread and with handles the host end
// doesn't know.
TEST(ServiceTablesTest, EachTableHoldsItsHandleAndItsEntriesInSlotOrder) {
  const VornHost* host = Remote::makeHostTable(11);
  EXPECT_EQ(host->handle, 11);
  EXPECT_NE(host->GetHostInformation, nullptr);
  EXPECT_NE(host->CreateNewXML, nullptr);
  EXPECT_NE(host->LoadXMLFromContents, nullptr);
  EXPECT_NE(host->Trace, nullptr);

  const VornContext* context = Remote::makeContextTable(-3);
  EXPECT_EQ(context->handle, -3);
  // The entries have different signatures, so they are cast to one pointer type to go through a
  // single loop.
  for (const void* entry : {reinterpret_cast<const void*>(context->GetContextInformation),
                            reinterpret_cast<const void*>(context->GetParameters),
                            reinterpret_cast<const void*>(context->GetDataModel),
                            reinterpret_cast<const void*>(context->GetSQLGeneration),
                            reinterpret_cast<const void*>(context->GetPassword),
                            reinterpret_cast<const void*>(context->GetFilePath),
                            reinterpret_cast<const void*>(context->GetOutputDataModel)}) {
    EXPECT_NE(entry, nullptr);
  }
  // The buffer services share one implementation but not one slot: each sends its own name.
  EXPECT_NE(reinterpret_cast<const void*>(context->GetParameters),
            reinterpret_cast<const void*>(context->GetDataModel));
  EXPECT_EQ(context->reserved8, nullptr);
  EXPECT_EQ(context->reserved9, nullptr);
  EXPECT_EQ(context->reserved10, nullptr);
  EXPECT_EQ(context->reserved11, nullptr);
  EXPECT_EQ(context->reserved12, nullptr);

  const VornIterator* iterator = Remote::makeIteratorTable(21);
  EXPECT_EQ(iterator->handle, 21);
  EXPECT_NE(iterator->Next, nullptr);
  EXPECT_NE(iterator->GetValue, nullptr);
  EXPECT_NE(iterator->Rewind, nullptr);
  EXPECT_NE(iterator->BulkFetch, nullptr);

  const VornProgress* progress = Remote::makeProgressTable(22);
  EXPECT_EQ(progress->handle, 22);
  EXPECT_NE(progress->Report, nullptr);
  const VornChannel* channel = Remote::makeChannelTable(23);
  EXPECT_EQ(channel->handle, 23);
  EXPECT_NE(channel->Send, nullptr);
  EXPECT_NE(reinterpret_cast<const void*>(progress->Report), reinterpret_cast<const void*>(channel->Send));
}

TEST(ServiceTablesTest, EachHandleHasATableOfItsOwnThatStaysValidAndIsHandedOutAgain) {
  VornContext* first = Remote::makeContextTable(1);
  VornContext* second = Remote::makeContextTable(2);
  EXPECT_NE(first, second);
  // Read after the second table was made, so a shared table overwritten by the later call would
  // show 2 here.
  EXPECT_EQ(first->handle, 1);
  EXPECT_EQ(second->handle, 2);
  // Tables differ in their handle, not in their functions: an entry learns the handle from its
  // first argument.
  EXPECT_EQ(first->GetParameters, second->GetParameters);
  // A long-lived remote runs execution after execution with the same handles: one table each,
  // not one per execution.
  EXPECT_EQ(Remote::makeContextTable(1), first);
  // Handle 1 already has a context table from above. The same number must also serve the other
  // kinds of table without a clash.
  VornIterator* iterator = Remote::makeIteratorTable(1);
  VornProgress* progress = Remote::makeProgressTable(1);
  for (int execution = 0; execution < 3; ++execution) {
    EXPECT_EQ(Remote::makeIteratorTable(1), iterator);
    EXPECT_EQ(Remote::makeProgressTable(1), progress);
  }
  EXPECT_EQ(iterator->handle, 1);
  EXPECT_EQ(progress->handle, 1);
}

// Outputs with recognisable contents, to see that an entry left them alone.
struct Outputs {
  // Eight characters fill the array with no terminating zero, so untouched() compares exactly 8
  // bytes with memcmp and not as a string.
  char buffer[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'};
  uint32_t size = 77;
  int32_t status = 55;
  const unsigned char* values[4] = {};
  uint32_t lengths[4] = {91, 92, 93, 94};
  uint32_t valuesPerRow = 2;
  uint32_t rows = 2;
  // Starts non-null, and length starts at 99, so that GetValue clearing them to null and 0 can be
  // seen.
  const unsigned char* value = reinterpret_cast<const unsigned char*>("v");
  uint32_t length = 99;

  // Leaves out value and length, which GetValue is expected to overwrite even when it refuses.
  bool untouched() const {
    return std::memcmp(buffer, "untouchd", 8) == 0 && size == 77 && status == 55 && values[0] == nullptr &&
           lengths[0] == 91 && valuesPerRow == 2 && rows == 2;
  }
};

struct Tables {
  const VornHost* host;
  const VornContext* context;
  const VornIterator* iterator;
};

struct OffThreadCase {
  const char* entry;
  // A plain function pointer, which lambdas without captures convert to. Whatever a case needs
  // must therefore come in through the two parameters.
  uint32_t (*call)(const Tables&, Outputs&);
};

// Trace and GetValue are missing because they don't fit the common check: one returns nothing, the
// other changes its outputs on refusal. The literal 7 passed in each case equals kHandle, for
// which the tables are made.
constexpr OffThreadCase kMainChannelEntries[] = {
    {"GetHostInformation",
     [](const Tables& t, Outputs& o) {
       return t.host->GetHostInformation(7, o.buffer, 8, &o.size, &o.status);
     }},
    {"GetContextInformation",
     [](const Tables& t, Outputs& o) {
       return t.context->GetContextInformation(7, o.buffer, 8, &o.size, &o.status);
     }},
    {"GetParameters",
     [](const Tables& t, Outputs& o) {
       return t.context->GetParameters(7, o.buffer, 8, &o.size, &o.status);
     }},
    {"GetDataModel",
     [](const Tables& t, Outputs& o) { return t.context->GetDataModel(7, o.buffer, 8, &o.size, &o.status); }},
    {"GetSQLGeneration",
     [](const Tables& t, Outputs& o) {
       return t.context->GetSQLGeneration(7, o.buffer, 8, &o.size, &o.status);
     }},
    {"GetOutputDataModel",
     [](const Tables& t, Outputs& o) {
       return t.context->GetOutputDataModel(7, o.buffer, 8, &o.size, &o.status);
     }},
    {"GetPassword",
     [](const Tables& t, Outputs& o) {
       return t.context->GetPassword(7, "db", o.buffer, 8, &o.size, &o.status);
     }},
    {"GetFilePath",
     [](const Tables& t, Outputs& o) {
       return t.context->GetFilePath(7, "in", o.buffer, 8, &o.size, &o.status);
     }},
    {"Next", [](const Tables& t, Outputs& o) { return t.iterator->Next(7, &o.status); }},
    {"Rewind", [](const Tables& t, Outputs& o) { return t.iterator->Rewind(7, &o.status); }},
    {"BulkFetch",
     [](const Tables& t, Outputs& o) {
       // The 4 is the length of both arrays in Outputs and must not exceed it.
       return t.iterator->BulkFetch(7, 4, o.values, o.lengths, &o.valuesPerRow, &o.rows, &o.status);
     }},
};

// Holds the checks in one helper, so that the test thread and a worker started by the module go
// through the same list.
class WrongThreadServiceTest : public ServiceTest {
 protected:
  // Calls every main-channel entry on the calling thread and checks that each refused.
  void expectEveryEntryRefused(const char* where) {
    // The fixture registers its recording services under kHandle, so a request that the host end
    // served would show up in mainRequests().
    const Tables tables{Remote::makeHostTable(kHandle), Remote::makeContextTable(kHandle),
                        Remote::makeIteratorTable(kHandle)};
    for (const OffThreadCase& c : kMainChannelEntries) {
      SCOPED_TRACE(std::string(c.entry) + " called from " + where);
      // Made anew for each entry, so a write by one can't be blamed on the next.
      Outputs outputs;
      EXPECT_EQ(c.call(tables, outputs), VORN_RESULT_WRONG_THREAD);
      EXPECT_TRUE(outputs.untouched());
    }
    // Trace has no result: that it sent nothing is checked by the caller.
    tables.host->Trace(kHandle, "text");
    // GetValue sends nothing either way; off the thread it also answers "no value".
    Outputs outputs;
    EXPECT_EQ(tables.iterator->GetValue(kHandle, 0, &outputs.value, &outputs.length),
              VORN_RESULT_WRONG_THREAD);
    EXPECT_EQ(outputs.value, nullptr);
    EXPECT_EQ(outputs.length, 0u);
  }
};

TEST_F(WrongThreadServiceTest, MainChannelEntriesFromAThreadThatServesNoCallSendNothing) {
  expectEveryEntryRefused("a thread outside any inbound call");
  // A thread of the module's own, while the main thread is inside an inbound call.
  asModule([this] { std::thread([this] { expectEveryEntryRefused("a worker of the module"); }).join(); });
  // Covers both rounds, Trace included. The probe call that asModule() makes isn't counted, since
  // it travels from the host to the remote.
  EXPECT_TRUE(mainRequests().empty());
}

class XmlServiceTest : public ServiceTest {};

TEST_F(XmlServiceTest, MakeDocumentsWithoutSendingAnythingWhateverTheHandleOrThread) {
  const VornRuntime* runtime = vorn::vornRuntime();
  const VornHost* host = Remote::makeHostTable(kHandle);
  VornXML created = nullptr;
  VornXML loaded = nullptr;
  VornXML malformed = nullptr;
  // Starts at 99 so that a 0 can only come from the call itself.
  uint32_t results[3] = {99, 99, 99};
  asModule([&] {
    // The fixture registers handlers under 7 and -5 only, so 12345 and -1 are handles that the
    // host end has no services for.
    results[0] = host->CreateNewXML(12345, "settings", &created);
    results[1] = host->LoadXMLFromContents(-1, "<model><field name=\"id\">7</field></model>", &loaded);
  });
  // Runs on the test's own thread, outside any inbound call, where the main-channel entries answer
  // VORN_RESULT_WRONG_THREAD.
  results[2] = host->LoadXMLFromContents(kHandle, "<model><unclosed></model>", &malformed);

  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  // Malformed text still gives result 0 and a handle. The parse failure shows only when xmlIsValid
  // is asked, so a caller can't rely on the result alone.
  EXPECT_EQ(results[2], 0u);
  // These stop the test on a null handle before any of them is passed to the runtime below.
  ASSERT_NE(created, nullptr);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(runtime->xmlIsValid(created), 1);
  EXPECT_STREQ(runtime->xmlRootName(created), "settings");
  EXPECT_EQ(runtime->xmlIsValid(loaded), 1);
  EXPECT_STREQ(runtime->xmlText(loaded, "field"), "7");
  EXPECT_STREQ(runtime->xmlAttribute(loaded, "field", "name"), "id");
  EXPECT_EQ(runtime->xmlIsValid(malformed), 0);
  EXPECT_TRUE(mainRequests().empty());
  EXPECT_TRUE(asyncRequests().empty());
  // The caller releases what it was given, and that includes the invalid document.
  for (VornXML document : {created, loaded, malformed}) runtime->xmlRelease(document);
}

TEST_F(XmlServiceTest, WithoutAPlaceForTheHandleNothingIsMade) {
  const VornHost* host = Remote::makeHostTable(kHandle);
  // Compared as a difference, so documents still alive from elsewhere in the test program don't
  // matter.
  const size_t before = vorn::VornXMLFactory::liveCount();
  EXPECT_EQ(host->CreateNewXML(kHandle, "root", nullptr), 0u);
  EXPECT_EQ(host->LoadXMLFromContents(kHandle, "<a/>", nullptr), 0u);
  EXPECT_EQ(vorn::VornXMLFactory::liveCount(), before);
}

}  // namespace
