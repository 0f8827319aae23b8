// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"
#include "wrapper/vorn_xml_factory.h"
#include "wrapper/vorn_xml_wrapper.h"

namespace {

using vorn::VornXMLWrapper;

// Checks the XML document class first directly and then through the runtime's function table,
// where a handle from VornXMLFactory takes the place of the object. The helper here asks for the
// size with no buffer, then serializes into one byte more, which leaves room for the terminator.
// Tests of refused edits compare its text before and after to show that nothing changed. The
// runtime tests share process-wide state, the live documents and the started flag, so those that
// shut it down must start it again before they end.
std::string serialized(const VornXMLWrapper& xml) {
  uint32_t size = 0;
  xml.serialize(nullptr, 0, &size);
  std::string text(size + 1, '\0');
  EXPECT_EQ(xml.serialize(text.data(), size + 1, &size), VornXMLWrapper::kSerialized);
  text.resize(size);
  return text;
}

class XmlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the path tests two siblings of one name, a same-named element one level deeper, and an
    // element without text.
    ASSERT_TRUE(sut.loadFromContents(
        "<r><item id=\"0\">a</item><item id=\"1\">b</item><group><item>c</item></group><empty/></r>"));
  }
  VornXMLWrapper sut;
};

TEST(XmlDocumentCreationTest, NewDocumentHasOnlyItsRootElement) {
  VornXMLWrapper sut;
  EXPECT_FALSE(sut.isValid());
  ASSERT_TRUE(sut.createNew("config"));
  EXPECT_STREQ(sut.rootName(), "config");
  // The empty path names the root itself, so it counts 1 in any valid document.
  EXPECT_EQ(sut.count(""), 1u);
  EXPECT_EQ(serialized(sut), "<config/>");
}

TEST(XmlDocumentCreationTest, RootNamesThatAreNotXmlNamesGiveAnInvalidDocument) {
  // Each entry breaks the rules for an XML name in its own way: empty, a space, a leading digit,
  // markup, a slash, a leading hyphen.
  constexpr const char* kNames[] = {"", "a b", "1abc", "<x>", "a/b", "-a"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    VornXMLWrapper sut;
    EXPECT_FALSE(sut.createNew(name));
    EXPECT_FALSE(sut.isValid());
    EXPECT_EQ(sut.rootName(), nullptr);
  }
  VornXMLWrapper sut;
  EXPECT_FALSE(sut.createNew(nullptr));
}

TEST(XmlDocumentCreationTest, MalformedContentsGiveAnInvalidDocumentThatAnswersAsMissing) {
  // Covers empty and blank input, text outside the root, unclosed or mismatched tags, two roots,
  // an unquoted attribute value, an open comment and character data before the root.
  constexpr const char* kContents[] = {"",         "   ",          "plain text",       "<a>",
                                       "<a></b>",  "<a/><b/>",     "abc<a/>",          "<a/>tail",
                                       "<a x=1/>", "<a><!-- </a>", "<![CDATA[x]]><a/>"};
  for (const char* contents : kContents) {
    SCOPED_TRACE(contents);
    VornXMLWrapper sut;
    EXPECT_FALSE(sut.loadFromContents(contents));
    EXPECT_FALSE(sut.isValid());
    EXPECT_EQ(sut.rootName(), nullptr);
    EXPECT_EQ(sut.count(""), 0u);
    EXPECT_EQ(sut.text(""), nullptr);
    EXPECT_FALSE(sut.setText("a", "x"));
    // Starts at 99, so the later check for 0 shows that size is written even when there is no
    // document to serialize.
    uint32_t size = 99;
    char buffer[8] = {};
    EXPECT_EQ(sut.serialize(buffer, sizeof buffer, &size), VornXMLWrapper::kInvalidDocument);
    EXPECT_EQ(size, 0u);
  }
  VornXMLWrapper sut;
  EXPECT_FALSE(sut.loadFromContents(nullptr));
}

TEST(XmlDocumentCreationTest, DeclarationsAndCommentsAroundTheRootAreAccepted) {
  VornXMLWrapper sut;
  EXPECT_TRUE(sut.loadFromContents("<?xml version=\"1.0\"?>\n<!-- note --><a><b>t</b></a>\n"));
  // The path is "b", not "a/b", since paths begin below the root.
  EXPECT_STREQ(sut.text("b"), "t");
}

// A failed load does not keep the old content: "b" answered "t" before and is missing afterwards.
TEST(XmlDocumentCreationTest, ReloadingAValidDocumentWithGarbageLeavesItInvalidAndEmpty) {
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.loadFromContents("<a><b>t</b></a>"));
  EXPECT_FALSE(sut.loadFromContents("<a><b>"));
  EXPECT_EQ(sut.text("b"), nullptr);
}

TEST(XmlDocumentCreationTest, DeeplyNestedContentsParseAndSerialiseWithoutExhaustingTheStack) {
  // Code that recursed once per element would need 100,000 nested calls here. The expected output
  // is 99,999 * 7 + 4 = 699,997 bytes.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.loadFromContents(text.c_str()));
  // (depth - 1) times "<a>" and "</a>" around the innermost "<a/>".
  EXPECT_EQ(serialized(sut).size(), static_cast<size_t>(kDepth - 1) * 7 + 4);
}

TEST_F(XmlDocumentTest, PathsNameElementsBelowTheRootWithOptionalIndexes) {
  struct Case {
    const char* path;
    uint32_t count;
    const char* text;
  };
  // Without an index, count covers all siblings of that name while text takes the first: "item"
  // gives 2 and "a", "item[1]" gives 1 and "b". An element that exists but is empty answers "", a
  // missing one null. "r" is missing because the root is not part of a path.
  constexpr Case kCases[] = {
      {"", 1, ""},
      {"item", 2, "a"},
      {"item[0]", 1, "a"},
      {"item[1]", 1, "b"},
      {"item[2]", 0, nullptr},
      {"group/item", 1, "c"},
      {"group[0]/item[0]", 1, "c"},
      {"group/item[1]", 0, nullptr},
      {"empty", 1, ""},
      {"none", 0, nullptr},
      {"r", 0, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(sut.count(c.path), c.count);
    if (c.text == nullptr) {
      EXPECT_EQ(sut.text(c.path), nullptr);
    } else {
      EXPECT_STREQ(sut.text(c.path), c.text);
    }
  }
  EXPECT_STREQ(sut.attribute("item[1]", "id"), "1");
  // No index again means the first match, so this reads the id of item[0].
  EXPECT_STREQ(sut.attribute("item", "id"), "0");
  EXPECT_EQ(sut.attribute("item", "missing"), nullptr);
  EXPECT_EQ(sut.attribute("none", "id"), nullptr);
  EXPECT_EQ(sut.attribute("item", nullptr), nullptr);
}

TEST_F(XmlDocumentTest, MalformedPathsAreMissingAndChangeNothing) {
  // 4294967296 is one more than a 32-bit index can hold; if it wrapped round to 0, the path would
  // wrongly match item[0].
  constexpr const char* kPaths[] = {"/item",    "item/",    "item//x",          "item[", "item[]", "item[x]",
                                    "item[-1]", "item[1]x", "item[4294967296]", "1item", "it em",  "item]",
                                    "[0]"};
  const std::string before = serialized(sut);
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sut.count(path), 0u);
    EXPECT_EQ(sut.text(path), nullptr);
    EXPECT_EQ(sut.attribute(path, "id"), nullptr);
    // setText creates missing elements on a well-formed path, so a refusal here shows that the
    // path is checked before anything is built.
    EXPECT_FALSE(sut.setText(path, "x"));
    EXPECT_FALSE(sut.setAttribute(path, "id", "x"));
  }
  EXPECT_FALSE(sut.setText(nullptr, "x"));
  EXPECT_EQ(sut.text(nullptr), nullptr);
  EXPECT_EQ(serialized(sut), before);
}

TEST(XmlDocumentEditTest, SetTextCreatesMissingElementsAndAppendsTheNextIndex) {
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.createNew("config"));
  EXPECT_TRUE(sut.setText("db/host", "localhost"));
  EXPECT_TRUE(sut.setText("db/port[0]", "1"));
  // Allowed because one port exists, which makes 1 the next free index. The following line uses
  // index 0, already taken, and so replaces "1" with "3" instead of adding an element.
  EXPECT_TRUE(sut.setText("db/port[1]", "2"));
  EXPECT_TRUE(sut.setText("db/port[0]", "3"));
  EXPECT_TRUE(sut.setText("", "root text"));
  // The root's text goes after its existing children.
  EXPECT_EQ(serialized(sut),
            "<config><db><host>localhost</host><port>3</port><port>2</port></db>root text</config>");
  EXPECT_STREQ(sut.text(""), "root text");
}

TEST(XmlDocumentEditTest, SetTextRefusesAGapInIndexesWithoutCreatingAnything) {
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.createNew("config"));
  ASSERT_TRUE(sut.setText("db/port", "1"));
  const std::string before = serialized(sut);
  // With a single port present, index 2 would leave index 1 empty.
  EXPECT_FALSE(sut.setText("db/port[2]", "x"));
  // "fresh" alone could be created, but a[1] below it has no a[0]. The whole path must be judged
  // before the first element is added, or an empty "fresh" would stay behind.
  EXPECT_FALSE(sut.setText("fresh/a[1]", "x"));
  EXPECT_FALSE(sut.setText("fresh[1]", "x"));
  EXPECT_FALSE(sut.setText("db/port", nullptr));
  EXPECT_EQ(serialized(sut), before);
}

TEST(XmlDocumentEditTest, SetAttributeAddsOrReplacesAndCreatesTheElement) {
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.createNew("c"));
  EXPECT_TRUE(sut.setAttribute("", "v", "1"));
  EXPECT_TRUE(sut.setAttribute("a/b", "k", "x"));
  EXPECT_TRUE(sut.setAttribute("a/b", "k", "y"));
  // The three refused calls come after the value became "y", and the final text shows that they
  // neither altered it nor added an attribute.
  EXPECT_FALSE(sut.setAttribute("a/b", "bad name", "z"));
  EXPECT_FALSE(sut.setAttribute("a/b", "", "z"));
  EXPECT_FALSE(sut.setAttribute("a/b", "k", nullptr));
  EXPECT_EQ(serialized(sut), "<c v=\"1\"><a><b k=\"y\"/></a></c>");
}

// Compares the parsed values, not the escaped text, so any correct way of escaping passes. Both
// quote characters are included because an attribute value is itself quoted.
TEST(XmlDocumentEditTest, SpecialCharactersSurviveASerialiseAndParseRoundTrip) {
  constexpr char kText[] = "<&>\"' done";
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.createNew("c"));
  ASSERT_TRUE(sut.setText("t", kText));
  ASSERT_TRUE(sut.setAttribute("t", "a", kText));
  VornXMLWrapper copy;
  ASSERT_TRUE(copy.loadFromContents(serialized(sut).c_str()));
  EXPECT_STREQ(copy.text("t"), kText);
  EXPECT_STREQ(copy.attribute("t", "a"), kText);
}

TEST(XmlSerializeTest, EveryCapacityGetsTheSizeAndNothingIsWrittenPastIt) {
  VornXMLWrapper sut;
  ASSERT_TRUE(sut.loadFromContents("<r><a>text</a><b x=\"1\"/></r>"));
  const std::string expected = serialized(sut);
  const uint32_t needed = static_cast<uint32_t>(expected.size());
  constexpr char kGuard = '\x5a';
  // The text is 28 bytes long, so the loop runs from 0 to 30 and crosses both borders: 27 to 28,
  // where the text fits, and 28 to 29, where its terminator fits as well.
  for (uint32_t capacity = 0; capacity <= needed + 2; ++capacity) {
    SCOPED_TRACE(capacity);
    // Exactly `capacity` bytes on the heap, so that asan sees any write past them; the guard
    // pattern shows what was written inside them.
    std::vector<char> buffer(capacity, kGuard);
    uint32_t size = 0;
    // Capacity 0 passes a null buffer, the usual way to ask for the size alone.
    const uint32_t result = sut.serialize(capacity ? buffer.data() : nullptr, capacity, &size);
    EXPECT_EQ(size, needed);
    if (capacity < needed) {
      EXPECT_EQ(result, VornXMLWrapper::kBufferTooSmall);
      // A short buffer gets nothing at all, not a cut-off text: every guard byte must still be
      // there.
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(capacity, kGuard));
    } else {
      EXPECT_EQ(result, VornXMLWrapper::kSerialized);
      EXPECT_EQ(std::string(buffer.data(), needed), expected);
      // At exactly 28 bytes the call succeeds without a terminator, so callers must go by size and
      // not rely on a closing zero.
      if (capacity > needed) {
        EXPECT_EQ(buffer[needed], '\0');
      }
    }
  }
  // The size pointer is optional too.
  EXPECT_EQ(sut.serialize(nullptr, 0, nullptr), VornXMLWrapper::kBufferTooSmall);
}

class XmlRuntimeTest : public ::testing::Test {
 protected:
  // The result of the load is ignored on purpose of the callers' needs: a malformed text still
  // yields a handle, with an invalid document behind it. Whoever calls this must release the
  // handle or shut the runtime down.
  VornXML make(const char* contents) {
    auto* xml = new VornXMLWrapper;
    xml->loadFromContents(contents);
    return vorn::VornXMLFactory::create(xml);
  }
  const VornRuntime& runtime = *vorn::vornRuntime();
};

TEST_F(XmlRuntimeTest, RuntimeTableDescribesItself) {
  EXPECT_EQ(runtime.abiVersion, VORN_ABI_VERSION);
  EXPECT_EQ(runtime.structSize, sizeof(VornRuntime));
}

TEST_F(XmlRuntimeTest, FunctionsReachTheDocumentBehindTheHandle) {
  VornXML sut = make("<r><a k=\"v\">t</a></r>");
  ASSERT_NE(sut, nullptr);
  EXPECT_EQ(runtime.xmlIsValid(sut), 1);
  EXPECT_STREQ(runtime.xmlRootName(sut), "r");
  EXPECT_EQ(runtime.xmlCount(sut, "a"), 1u);
  EXPECT_STREQ(runtime.xmlText(sut, "a"), "t");
  EXPECT_STREQ(runtime.xmlAttribute(sut, "a", "k"), "v");
  EXPECT_EQ(runtime.xmlSetText(sut, "b/c", "new"), 1);
  // Element b exists by now, created on the way to b/c by the call before, so the attribute goes
  // onto that same element.
  EXPECT_EQ(runtime.xmlSetAttribute(sut, "b", "n", "1"), 1);
  // Only c[0] exists, so index 5 would leave a gap and the call answers 0.
  EXPECT_EQ(runtime.xmlSetText(sut, "b/c[5]", "gap"), 0);
  char buffer[64];
  uint32_t size = 0;
  ASSERT_EQ(runtime.xmlSerialize(sut, buffer, sizeof buffer, &size), 0u);
  EXPECT_EQ(std::string(buffer, size), "<r><a k=\"v\">t</a><b n=\"1\"><c>new</c></b></r>");
  runtime.xmlRelease(sut);
}

TEST_F(XmlRuntimeTest, MalformedContentsGiveALiveButInvalidDocument) {
  VornXML sut = make("<r><a>");
  ASSERT_NE(sut, nullptr);
  EXPECT_EQ(runtime.xmlIsValid(sut), 0);
  EXPECT_EQ(runtime.xmlRootName(sut), nullptr);
  runtime.xmlRelease(sut);
}

TEST_F(XmlRuntimeTest, ReleasedNullAndUnknownHandlesAnswerAsMissing) {
  // Counts are compared with this starting value, so documents that are already alive do not
  // disturb the test.
  const size_t before = vorn::VornXMLFactory::liveCount();
  VornXML released = make("<r><a>t</a></r>");
  EXPECT_EQ(vorn::VornXMLFactory::liveCount(), before + 1);
  runtime.xmlRelease(released);
  EXPECT_EQ(vorn::VornXMLFactory::liveCount(), before);
  int local = 0;
  // A handle already released, null, and the address of a local variable that was never a handle.
  // None may be dereferenced as a document; each has to be recognised as unknown.
  const VornXML kHandles[] = {released, nullptr, reinterpret_cast<VornXML>(&local)};
  for (VornXML handle : kHandles) {
    EXPECT_EQ(runtime.xmlIsValid(handle), 0);
    EXPECT_EQ(runtime.xmlRootName(handle), nullptr);
    EXPECT_EQ(runtime.xmlCount(handle, ""), 0u);
    EXPECT_EQ(runtime.xmlText(handle, "a"), nullptr);
    EXPECT_EQ(runtime.xmlAttribute(handle, "a", "k"), nullptr);
    EXPECT_EQ(runtime.xmlSetText(handle, "a", "x"), 0);
    EXPECT_EQ(runtime.xmlSetAttribute(handle, "a", "k", "x"), 0);
    char buffer[4] = {'g', 'g', 'g', 'g'};
    uint32_t size = 99;
    EXPECT_EQ(runtime.xmlSerialize(handle, buffer, sizeof buffer, &size), 2u);
    EXPECT_EQ(size, 0u);
    // No terminator is written either, so the buffer keeps all four bytes.
    EXPECT_EQ(std::string(buffer, 4), "gggg");
    // Releasing a dead handle must do nothing; the count after the loop would show a document
    // removed by mistake.
    runtime.xmlRelease(handle);
  }
  EXPECT_EQ(vorn::VornXMLFactory::liveCount(), before);
}

TEST_F(XmlRuntimeTest, FactoryGivesNoHandleForNoWrapper) {
  EXPECT_EQ(vorn::VornXMLFactory::create(nullptr), nullptr);
}

// Startup and shutdown are each called twice in a row to show that a repeat does no harm. Handles
// made before the shutdown stay usable as arguments but answer as invalid.
TEST_F(XmlRuntimeTest, ShutdownDestroysEveryLiveDocumentAndStartupIsIdempotent) {
  VornXMLWrapper::startup();
  VornXMLWrapper::startup();
  EXPECT_TRUE(VornXMLWrapper::isStarted());
  VornXML first = make("<a/>");
  VornXML second = make("<b/>");
  VornXMLWrapper::shutdown();
  VornXMLWrapper::shutdown();
  EXPECT_FALSE(VornXMLWrapper::isStarted());
  EXPECT_EQ(vorn::VornXMLFactory::liveCount(), 0u);
  EXPECT_EQ(runtime.xmlIsValid(first), 0);
  EXPECT_EQ(runtime.xmlIsValid(second), 0);
  // The started state belongs to the whole process, so it is restored for the tests that run
  // later.
  VornXMLWrapper::startup();
  EXPECT_TRUE(VornXMLWrapper::isStarted());
}

TEST_F(XmlRuntimeTest, ShutdownWhileAnotherThreadReadsNeverFreesADocumentInUse) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(30));
  VornXML sut = make("<r><a/><a/></r>");
  // Written by the reader and polled by the main thread, hence atomic.
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    // Counts stay 2 until the shutdown removes the document, then drop to 0 for good.
    while (runtime.xmlCount(sut, "a") == 2) {
      reading = true;
    }
    EXPECT_EQ(runtime.xmlCount(sut, "a"), 0u);
  });
  // Waits until the reader has seen a count of 2 at least once, so the shutdown meets a thread
  // that is already reading the document.
  while (!reading) {
    std::this_thread::yield();
  }
  VornXMLWrapper::shutdown();
  // The reader leaves its loop only once the document is gone, so the join also depends on the
  // shutdown having removed it. Startup follows the join, when no other thread is using the
  // runtime.
  reader.join();
  VornXMLWrapper::startup();
}

}  // namespace
