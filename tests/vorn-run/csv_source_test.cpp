// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// CsvSource: what RFC 4180 input reads as, null against the empty string, malformed input, and
// rewinding a streamed file across chunk boundaries.

#include "vorn-run/csv_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "csv_rows.h"
#include "scratch_dir_test.h"
#include "vorn-run/run_error.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::CsvSource;
using vorn::Value;
using vorn::test::readAll;
using vorn::test::render;

// A '|' goes before every name but the first, so a nameless column still shows: the names "" and
// "b" give "|b".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "|" : "") + names[i];
  return text;
}

// `header` is in the form joined() gives and `rows` in the form render() gives. An empty `rows`
// stands for no records, but a single one-column record holding an empty string would render the
// same, so a case for that needs a second record or column.
struct ReadCase {
  const char* what;
  std::string_view text;
  const char* header;
  const char* rows;
};

// A field with nothing between its delimiters is null, while a quoted empty one is an empty
// string: the record `,"",x` renders as "<null>||x". In a new case, the character after a \x
// escape must not be a hex digit, or the compiler takes it into the escape; "\xBFid" works because
// 'i' is none.
constexpr ReadCase kReadCases[] = {
    {"plain", "a,b\n1,2\n3,4\n", "a|b", "1|2;3|4"},
    {"null against empty string", "a,b,c\n,\"\",x\n\"\",,\n", "a|b|c", "<null>||x;|<null>|<null>"},
    {"quotes, commas and line breaks inside quotes", "a,b\n\"x,y\",\"he said \"\"hi\"\"\"\n\"l1\nl2\",z\n",
     "a|b", "x,y|he said \"hi\";l1\nl2|z"},
    {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", "a|b", "1|2;3|4"},
    {"CR alone", "a,b\r1,2\r", "a|b", "1|2"},
    {"spaces belong to the field", "a,b\n 1 , 2 \n", "a|b", " 1 | 2 "},
    {"last record without a line break", "a\n1", "a", "1"},
    {"header only", "a,b\n", "a|b", ""},
    {"byte order mark", "\xEF\xBB\xBFid\n7\n", "id", "7"},
    {"blank lines skipped with several columns", "\na,b\n\n1,2\n\n", "a|b", "1|2"},
    {"a blank line is a null in one column", "v\nx\n\ny\n", "v", "x;<null>;y"},
    {"a blank CRLF line is a null in one column", "v\r\nx\r\n\r\ny\r\n", "v", "x;<null>;y"},
    {"null header field", ",b\n1,2\n", "|b", "1|2"},
    {"bytes are kept", "a\n\xC3\xA9\x01\xFF\n", "a", "\xC3\xA9\x01\xFF"},
};

TEST(VornRunCsvSourceTest, ReadsRecordsAsRfc4180SaysWithNullsApartFromEmptyStrings) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    auto source = CsvSource::fromText(std::string(c.text));
    EXPECT_EQ(joined(source->columnNames()), c.header);
    EXPECT_EQ(render(readAll(*source)), c.rows);
    std::vector<Value> row;
    EXPECT_FALSE(source->next(row));  // and stays at the end
  }
}

// With a tab as delimiter, "1,5" stays one value and a tab inside quotes is data. The second
// record opens with the delimiter, so its first field is null and its quoted second one is empty:
// "<null>|".
TEST(VornRunCsvSourceTest, AnotherDelimiterSeparatesTheFieldsAndCommasAreText) {
  auto source = CsvSource::fromText("a\tb\n1,5\t\"x\ty\"\n\t\"\"\n", "tsv", '\t');
  EXPECT_EQ(joined(source->columnNames()), "a|b");
  EXPECT_EQ(render(readAll(*source)), "1,5|x\ty;<null>|");
}

// `message` need only occur somewhere in the error's text, so a case may give just its beginning.
// `rowsBefore` is in render()'s form, and is empty when the fault lies in the header or the first
// record.
struct ErrorCase {
  const char* what;
  std::string_view text;
  const char* message;
  const char* rowsBefore;  // delivered before the fault
};

// The line named is the physical line of the file: a quoted line break counts, CRLF is one break,
// a record is named by the line it begins on and an unclosed quote by the line it opens on.
constexpr ErrorCase kErrorCases[] = {
    {"empty input", "", "has no header row", ""},
    {"blank lines only", "\n\r\n", "has no header row", ""},
    {"unclosed quote in the header", "\"a,b\n1,2\n",
     "line 1: a quoted field that opens on this line is not closed", ""},
    {"text after a closing quote", "a\n1\n\"x\"y\n", "line 3: malformed CSV", "1"},
    {"a quote inside an unquoted field", "a,b\n1,2\n3,x\"y\n", "line 3: malformed CSV", "1|2"},
    {"a quote inside an unquoted field after quoted breaks", "a,b\n\"1\n\n\",2\n3,x\"y\n",
     "line 5: malformed CSV", "1\n\n|2"},
    {"unclosed quote at the end", "a\n1\n\"open\n", "line 3: a quoted field that opens", "1"},
    {"unclosed quote without a final break", "a\n1\n2\n\"open", "line 4: a quoted field that opens", "1;2"},
    {"unclosed quote opened on a later line of its record", "a,b\n\"x\ny\",\"open\nmore\n",
     "line 3: a quoted", ""},
    {"unclosed quote after CRLF lines", "a\r\n1\r\n\r\n2\r\n\"open\r\nmore\r\n", "line 5: a quoted",
     "1;<null>;2"},
    {"too few fields", "a,b\n1,2\n3\n", "line 3: the record has 1 field; the header has 2", "1|2"},
    {"too many fields", "a,b\n1,2,3\n", "line 2: the record has 3 fields; the header has 2", ""},
    {"a ragged record after one that spans lines", "a,b\n\"1\n2\",3\n\r\n4\n",
     "line 5: the record has 1 field", "1\n2|3"},
    {"a ragged record that spans lines", "a,b\r1,2\r\"3\r4\"\r", "line 3: the record has 1 field", "1|2"},
    {"a column named twice", "id,name,id\n1,2,3\n", "line 1: the header names the column \"id\" twice", ""},
    {"two columns without a name", "a,,\n1,2,3\n", "line 1: the header names the column \"\" twice", ""},
};

// Opening and reading share one try block, so a fault counts whether it shows up in the header or
// in a later record. `rows` lives outside it so that the records read before the throw can still
// be compared.
TEST(VornRunCsvSourceTest, MalformedInputIsAnInputErrorAfterTheRecordsBeforeIt) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Value>> rows;
    try {
      auto source = CsvSource::fromText(std::string(c.text), "the test input");
      std::vector<Value> row;
      while (source->next(row)) rows.push_back(row);
      ADD_FAILURE() << "no error";
    } catch (const vorn::RunError& e) {
      EXPECT_EQ(e.code(), vorn::ExitCode::kInputOutput);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // The name given to fromText() must lead the message, so that a user can tell which input is
      // at fault.
      EXPECT_THAT(e.what(), StartsWith("the test input"));
    }
    EXPECT_EQ(render(rows), c.rowsBefore);
  }
}

class VornRunCsvFileTest : public vorn::test::ScratchDirTest {
 protected:
};

TEST_F(VornRunCsvFileTest, RewindStartsAFileOverAtItsFirstRecordAcrossChunkBoundaries) {
  // Far more than one read chunk, with quoted fields (line breaks, doubled quotes) everywhere, so
  // that chunk boundaries fall inside them.
  std::string text = "id,text,maybe\r\n";
  std::vector<std::vector<Value>> expected;
  for (int i = 0; i < 5000; ++i) {
    // The run of x's goes from 0 to 16 characters, which varies the record length and moves the
    // places where chunk boundaries cut a record.
    const std::string value = "row " + std::to_string(i) + ", \"q\"\nsecond line " + std::string(i % 17, 'x');
    std::string quoted = "\"";
    // Each quote inside the value is doubled, as CSV wants it within a quoted field: "q" is
    // written as ""q"".
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    // Every fifth record leaves the last field bare, which must read as null; the others write a
    // quoted empty string. Values are compared directly below, so mixing up the two fails the
    // test.
    const bool null = i % 5 == 0;
    text += std::to_string(i) + "," + quoted + "," + (null ? "" : "\"\"") + "\r\n";
    expected.push_back({std::to_string(i), value, null ? Value() : Value("")});
  }
  auto source = CsvSource::open(write("big.csv", text));
  EXPECT_EQ(joined(source->columnNames()), "id|text|maybe");
  EXPECT_EQ(readAll(*source), expected);
  ASSERT_TRUE(source->rewind());
  EXPECT_EQ(readAll(*source), expected);
  // Also in the middle of the input.
  ASSERT_TRUE(source->rewind());
  std::vector<Value> row;
  // Stops with 3766 of the 5000 records unread, so rewind() has to drop whatever was already read
  // ahead.
  for (int i = 0; i < 1234; ++i) ASSERT_TRUE(source->next(row));
  ASSERT_TRUE(source->rewind());
  EXPECT_EQ(readAll(*source), expected);
}

// The second text also has a byte order mark, so its first record starts after both the mark and
// the header.
TEST_F(VornRunCsvFileTest, RewindAfterACrlfHeaderKeepsOneColumnRecordsIntact) {
  // The LF of the header's CRLF is the first byte after the rewind point; it must not read as a
  // blank line (a null record in one column).
  for (const std::string& text : {std::string("v\r\nx\r\n\r\ny"), std::string("\xEF\xBB\xBFv\r\nx\r\n")}) {
    // Both rounds write the same file name; the source of one round is destroyed at the end of the
    // loop body, before the next round writes.
    auto file = CsvSource::open(write("one.csv", text));
    auto memory = CsvSource::fromText(text);
    for (CsvSource* source : {file.get(), memory.get()}) {
      // The second reading is held to the first, not to a fixed text. A stray LF after the rewind
      // would put a "<null>;" in front of the second one only.
      const std::string first = render(readAll(*source));
      ASSERT_TRUE(source->rewind());
      EXPECT_EQ(render(readAll(*source)), first);
    }
  }
}

TEST_F(VornRunCsvFileTest, AMissingFileOrADirectoryIsAnInputError) {
  for (const std::string& path : {dir_ + "/missing.csv", dir_}) {
    SCOPED_TRACE(path);
    try {
      // No record is asked for, so open() itself must throw. That matters for the directory: some
      // systems let one be opened as a file and fail only when it is read.
      CsvSource::open(path);
      ADD_FAILURE() << "no error";
    } catch (const vorn::RunError& e) {
      EXPECT_EQ(e.code(), vorn::ExitCode::kInputOutput);
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
  }
}

}  // namespace
