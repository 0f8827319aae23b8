// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The parts of a ModuleRun on their own: the output pump (blocks and row by row), the XML documents
// it answers and reads, and the words for the program's results.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <vorn/module.h>

#include "documents/run_documents.h"
#include "output_pump.h"
#include "vorn/host/module_run_error.h"
#include "vorn/host/result_text.h"
#include "vorn/host/row_sink.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vorn::BulkFetchResult;
using vorn::Value;

// Takes the counts and the values as given, without comparing them, so that a test can also build
// a block that contradicts itself.
BulkFetchResult block(uint32_t valuesPerRow, uint32_t rows, std::vector<Value> values) {
  BulkFetchResult result;
  result.valuesPerRow = valuesPerRow;
  result.rows = rows;
  result.values = std::move(values);
  return result;
}

// Records as text, one line each: a null is nothing, the empty string "", values joined by commas.
class TextSink : public vorn::RowSink {
 public:
  void begin(const std::vector<std::string>& columns) override {
    for (size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i];
    text += "\n";
  }
  void write(const Value* values, size_t n) override {
    for (size_t i = 0; i < n; ++i)
      text += (i ? "," : "") + (!values[i] ? "" : values[i]->empty() ? "\"\"" : *values[i]);
    text += "\n";
  }
  void flush() override { ++flushes; }
  std::string text;
  int flushes = 0;
};

// Answers the pump's fetches from a script of blocks, keeping the counts it was asked for.
class OutputPumpTest : public ::testing::Test {
 protected:
  // Runs a new pump over the script and returns the text of the sink. The sink and the counts
  // belong to the fixture, so a second call in one test adds to what the first one left.
  std::string pump(std::optional<std::vector<std::string>> columns, uint32_t batch) {
    vorn::OutputPump sut(sink, std::move(columns), batch);
    sut.run(
        [this](uint32_t count, BulkFetchResult& block) {
          counts.push_back(count);
          // The block is cleared first, so a fetch after the script has run out reports no rows,
          // which is how the pump learns that the output has ended.
          block = BulkFetchResult{};
          if (script.empty()) return;
          block = script.front();
          script.pop_front();
        },
        [] { return false; });
    return sink.text;
  }
  // Returns the message of the failure after checking its kind. A run that ends normally gives "no
  // error", which then fails the caller's match with a readable text.
  std::string failure(std::optional<std::vector<std::string>> columns, uint32_t batch = 10) {
    try {
      pump(std::move(columns), batch);
    } catch (const vorn::ModuleRunError& e) {
      EXPECT_EQ(e.kind(), vorn::ModuleRunError::Kind::BrokeContract);
      return e.what();
    }
    return "no error";
  }

  std::deque<BulkFetchResult> script;
  std::vector<uint32_t> counts;
  TextSink sink;
};

TEST_F(OutputPumpTest, WritesEveryBlockUnderTheModelsColumnsUntilABlockWithoutRows) {
  // A fetch of 4 values holds two rows of two. The second block brings only one row, yet the pump
  // fetches a third time: a short block is not the end, only one without rows is.
  script = {block(2, 2, {Value("a"), Value(), Value(""), Value("d")}), block(2, 1, {Value("e"), Value("f")})};
  EXPECT_EQ(pump(std::vector<std::string>{"x", "y"}, 4), "x,y\na,\n\"\",d\ne,f\n");
  EXPECT_THAT(counts, ElementsAre(4u, 4u, 4u));
}

TEST_F(OutputPumpTest, WidensTheFetchWhenNotOneRowFitsAndNamesColumnsWithoutAModel) {
  // The module's answer to a block too small: no rows, and how wide a row is.
  script = {block(3, 0, {}), block(3, 1, {Value("1"), Value("2"), Value("3")})};
  EXPECT_EQ(pump(std::nullopt, 2), "column1,column2,column3\n1,2,3\n");
  // The first fetch asks for 2 values, too few for a row of 3. A block with no rows but a wider
  // row means "ask again", so the count grows to 3 and stays there; the last fetch finds the end.
  EXPECT_THAT(counts, ElementsAre(2u, 3u, 3u));
}

// With a model the header is known before the first fetch. Without one the names come from the
// width of a block, and with no block there is nothing to write.
TEST_F(OutputPumpTest, AnEmptyOutputStillHasTheModelsHeader) {
  EXPECT_EQ(pump(std::vector<std::string>{"only"}, 10), "only\n");
  // The sink keeps its text between calls of pump(), so the first header must go before the second
  // check.
  sink.text.clear();
  EXPECT_EQ(pump(std::nullopt, 10), "");
}

TEST_F(OutputPumpTest, AModuleBreakingTheFetchContractEndsTheRun) {
  // Two rows of two need 4 values and the block has 3. Each assignment replaces the whole script,
  // so blocks that a failed run did not fetch cannot reach the next case.
  script = {block(2, 2, {Value("a"), Value("b"), Value("c")})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("reported 2 rows of 2 values, but delivered 3 values"));
  script = {block(2, 1, {Value("a"), Value("b")}), block(1, 1, {Value("c")})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("changed its values per row from 2 to 1"));
  script = {block(2, 1, {Value("a"), Value("b")})};
  EXPECT_THAT(failure(std::vector<std::string>{"one", "two", "three"}),
              HasSubstr("delivers 2 values per row, but the output data model has 3 columns"));
  script = {block(0, 5, {})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("rows of no values"));
  // No rows and a width one above the limit: the pump would have to widen its fetch beyond
  // kMostValuesPerFetch, and ends the run instead.
  script = {block(vorn::OutputPump::kMostValuesPerFetch + 1, 0, {})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("fetches at most"));
}

TEST_F(OutputPumpTest, RowByRowTakesRecordsUntilThereIsNoneAndFlushesPerBlocksWorth) {
  std::deque<std::vector<Value>> rows = {
      {Value("a"), Value()}, {Value(""), Value("d")}, {Value("e"), Value("f")}};
  vorn::OutputPump sut(sink, std::vector<std::string>{"x", "y"}, 4);
  sut.runRows(
      [&](std::vector<Value>& row) {
        if (rows.empty()) return false;
        EXPECT_EQ(row.size(), 2u);
        row = rows.front();
        rows.pop_front();
        return true;
      },
      [] { return false; });
  EXPECT_EQ(sink.text, "x,y\na,\n\"\",d\ne,f\n");
  EXPECT_EQ(sut.rowsWritten(), 3u);
  // Four values hold two rows: a flush after the second row and one at the end.
  EXPECT_EQ(sink.flushes, 2);
}

TEST(RunDocumentsTest, TheOutputModelGivesColumnNamesOnlyWhenItIsADataModel) {
  const vorn::DataModelDocument good = vorn::parseDataModel(
      "<DataModel><Column name=\"a\" type=\"text\"/><Column name=\"b &amp; c\"/></DataModel>");
  EXPECT_TRUE(good.valid);
  EXPECT_THAT(good.columns, ElementsAre("a", "b & c"));
  EXPECT_TRUE(vorn::parseDataModel("<DataModel/>").valid);
  for (const char* bad :
       {"<dataModel index=\"0\"/>", "<DataModel><Column/></DataModel>", "<DataModel>", ""}) {
    SCOPED_TRACE(bad);
    const vorn::DataModelDocument model = vorn::parseDataModel(bad);
    EXPECT_FALSE(model.valid);
    EXPECT_FALSE(model.problem.empty());
  }
  EXPECT_EQ(
      vorn::dataModelXml(vorn::textColumns({"id", "<x>"})),
      "<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"&lt;x>\" type=\"text\"/></DataModel>");
}

// A parameter's value is element text, so its quotes stay as they are while "<" and "&" are
// escaped. An empty value still gets its element, and so stays distinct from a parameter that was
// not given.
TEST(RunDocumentsTest, ParametersKeepTheirOrderAndComeOutEscaped) {
  EXPECT_EQ(vorn::parametersXml({{"columns", "name,city"}, {"limit", "a < b & \"c\""}, {"empty", ""}}),
            "<Parameters><Parameter name=\"columns\">name,city</Parameter>"
            "<Parameter name=\"limit\">a &lt; b &amp; \"c\"</Parameter><Parameter name=\"empty\"></Parameter>"
            "</Parameters>");
}

TEST(RunDocumentsTest, ModuleInformationNamesItsRequiredParameters) {
  const vorn::ModuleInformationDocument info = vorn::parseModuleInformation(
      "<ModuleInformation name=\"upper-columns\" version=\"1.0\"><Description>d</Description>"
      "<Parameter name=\"columns\" required=\"true\">c</Parameter><Parameter name=\"every\">e</Parameter>"
      "<Interaction supported=\"false\"/></ModuleInformation>");
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.name, "upper-columns");
  // Only required="true" puts a parameter on the list; "every" lacks the attribute and is left
  // out.
  EXPECT_THAT(info.requiredParameters, ElementsAre("columns"));
  EXPECT_FALSE(vorn::parseModuleInformation("<module name=\"x\"/>").valid);
}

TEST(ResultTextTest, NamesEveryResultOfTheProgramAndLeavesTheModulesOwnToItsDetail) {
  EXPECT_EQ(vorn::resultMeaning(VORN_RESULT_NOT_PROVIDED, "vorn_component_configure"),
            "the module does not provide vorn_component_configure");
  for (const uint32_t result : {VORN_RESULT_OK, VORN_RESULT_LOAD_FAILED, VORN_RESULT_NO_HANDLER,
                                VORN_RESULT_NO_ROW, VORN_RESULT_ONE_ROW_PER_FETCH, VORN_RESULT_CHANNEL_FAILED,
                                VORN_RESULT_WRONG_THREAD, VORN_RESULT_BUFFER_TOO_SMALL}) {
    EXPECT_FALSE(vorn::resultMeaning(result, "x").empty()) << result;
  }
  for (const uint32_t result : {3u, 42u, 100u, 0xffffffffu}) EXPECT_EQ(vorn::resultMeaning(result, "x"), "");
}

}  // namespace
