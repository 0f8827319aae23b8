// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The output writers: CSV quoting and JSON escaping case by case, and CSV that CsvSource reads back
// as the very values that were written.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn-run/csv_source.h"
#include "vorn-run/csv_writer.h"
#include "vorn-run/json_lines_writer.h"
#include "vorn-run/run_error.h"

namespace {

using vorn::Value;

// Writes a record without calling begin() first, so the result holds no header line.
std::string csvLine(const std::vector<Value>& values) {
  std::ostringstream out;
  vorn::CsvWriter writer(out);
  writer.write(values.data(), values.size());
  return out.str();
}

struct CsvCase {
  std::vector<Value> values;
  const char* line;
};

// Null becomes an empty field and the empty string a quoted one, so the pair gives ,"" and a lone
// null gives just a line break. Spaces and tabs alone do not call for quotes.
TEST(VornRunCsvWriterTest, QuotesOnlyWhatNeedsQuotingAndKeepsNullApartFromEmpty) {
  const CsvCase cases[] = {
      {{Value("a"), Value("b")}, "a,b\n"},
      {{Value(), Value("")}, ",\"\"\n"},
      {{Value("x,y")}, "\"x,y\"\n"},
      {{Value("say \"hi\"")}, "\"say \"\"hi\"\"\"\n"},
      {{Value("two\nlines"), Value("cr\r")}, "\"two\nlines\",\"cr\r\"\n"},
      {{Value(" padded "), Value("tab\there")}, " padded ,tab\there\n"},
      {{Value()}, "\n"},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(csvLine(c.values), c.line);
  }
  // Bytes, NUL included, pass as they are.
  EXPECT_EQ(csvLine({Value(std::string("nul\0byte", 8))}), std::string("nul\0byte\n", 9));
}

TEST(VornRunCsvWriterTest, WithAnotherDelimiterQuotesThatOneAndNotTheComma) {
  std::ostringstream out;
  vorn::CsvWriter writer(out, '\t');
  // Column names go through the same quoting as values: the name with a comma stays bare and the
  // one with a tab is quoted.
  writer.begin({"a,b", "t\tx"});
  const std::vector<Value> values = {Value("1,2"), Value("tab\there")};
  writer.write(values.data(), values.size());
  EXPECT_EQ(out.str(), "a,b\t\"t\tx\"\n1,2\t\"tab\there\"\n");
}

struct QuoteCase {
  std::string_view text;
  std::string_view json;
};

// EF BF BD is U+FFFD, the replacement character. In the malformed cases here each offending byte
// gets one of its own, so the three-byte surrogate gives three. DEL and the slash pass unescaped,
// as JSON allows.
constexpr QuoteCase kQuoteCases[] = {
    {"plain", "\"plain\""},
    {"", "\"\""},
    {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
    {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
    {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
    {"z\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", "\"z\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF.
    {"a\x80z", "\"a\xEF\xBF\xBDz\""},
    {"\xC3", "\"\xEF\xBF\xBD\""},
    {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
};

TEST(VornRunJsonLinesWriterTest, QuotesTextAsValidJsonStrings) {
  for (const QuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(vorn::JsonLinesWriter::quote(std::string(c.text)), c.json);
  }
  // Kept out of the table because its views are measured up to the first NUL.
  EXPECT_EQ(vorn::JsonLinesWriter::quote(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(VornRunJsonLinesWriterTest, WritesOneObjectPerRecordWithNullAsJsonNull) {
  std::ostringstream out;
  vorn::JsonLinesWriter writer(out);
  writer.begin({"id", "na\"me", "empty"});
  const std::vector<Value> values = {Value("1"), Value(), Value("")};
  writer.write(values.data(), values.size());
  writer.flush();
  // Values stay JSON strings even when they look like numbers, and the quote in a column name is
  // escaped as in a value.
  EXPECT_EQ(out.str(), "{\"id\":\"1\",\"na\\\"me\":null,\"empty\":\"\"}\n");
}

TEST(VornRunCsvWriterTest, WhatItWritesReadsBackAsTheSameValues) {
  // Rows of one table must have the same width, since the reader rejects a record whose field
  // count differs from the header's. In the last table the byte order mark follows the header
  // line, so it must come back as part of the value.
  const std::vector<std::vector<std::vector<Value>>> tables = {
      {{Value("1"), Value(), Value("")}, {Value(""), Value("a,\"b\"\r\nc"), Value(" ")}},
      // One column: a null is a blank line, the empty string "".
      {{Value()}, {Value("")}, {Value("x")}, {Value()}},
      {{Value("\xEF\xBB\xBFnot a mark here"), Value("\"")}},
  };
  for (const auto& table : tables) {
    const size_t width = table.front().size();
    std::vector<std::string> names;
    for (size_t i = 0; i < width; ++i) names.push_back("c" + std::to_string(i));
    std::ostringstream out;
    vorn::CsvWriter writer(out);
    writer.begin(names);
    for (const auto& row : table) writer.write(row.data(), row.size());
    writer.flush();
    SCOPED_TRACE(out.str());

    auto source = vorn::CsvSource::fromText(out.str());
    EXPECT_EQ(source->columnNames(), names);
    std::vector<std::vector<Value>> read;
    std::vector<Value> row;
    while (source->next(row)) read.push_back(row);
    // Compares the values themselves rather than rendered text, so null and the empty string
    // cannot be confused.
    EXPECT_EQ(read, table);
  }
}

TEST(VornRunOutputWriterTest, AFailedStreamIsAnOutputError) {
  std::ostringstream out;
  vorn::CsvWriter writer(out);
  // The stream is broken before anything is written. begin() stands outside the try block, so it
  // must not throw; the error is expected from flush().
  out.setstate(std::ios::badbit);
  writer.begin({"a"});
  try {
    writer.flush();
    ADD_FAILURE() << "no error";
  } catch (const vorn::RunError& e) {
    EXPECT_EQ(e.code(), vorn::ExitCode::kInputOutput);
  }
}

}  // namespace
