// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The smaller parts of vorn-run on their own: pulling the output block by block, the parameters
// and passwords it answers, the progress bar and the reply escapes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir_test.h"
#include "vorn-run/csv_writer.h"
#include "vorn-run/output_pump.h"
#include "vorn-run/parameter_set.h"
#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/run_error.h"
#include "vorn-run/text_escape.h"
#include "vorn-run/xml_documents.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vorn::BulkFetchResult;
using vorn::Value;

BulkFetchResult block(uint32_t valuesPerRow, uint32_t rows, std::vector<Value> values) {
  BulkFetchResult result;
  result.valuesPerRow = valuesPerRow;
  result.rows = rows;
  result.values = std::move(values);
  return result;
}

// Answers the pump's fetches from a script of blocks, keeping the counts it was asked for.
class VornRunOutputPumpTest : public ::testing::Test {
 protected:
  std::string pump(std::optional<std::vector<std::string>> columns, uint32_t batch) {
    vorn::CsvWriter writer(out);
    vorn::OutputPump sut(writer, std::move(columns), batch);
    sut.run(
        [this](uint32_t count) {
          counts.push_back(count);
          if (script.empty()) return BulkFetchResult{};
          BulkFetchResult next = script.front();
          script.pop_front();
          return next;
        },
        [] { return false; });
    return out.str();
  }
  std::string failure(std::optional<std::vector<std::string>> columns, uint32_t batch = 10) {
    try {
      pump(std::move(columns), batch);
    } catch (const vorn::RunError& e) {
      EXPECT_EQ(e.code(), vorn::ExitCode::kSessionFailed);
      return e.what();
    }
    return "no error";
  }

  std::deque<BulkFetchResult> script;
  std::vector<uint32_t> counts;
  std::ostringstream out;
};

TEST_F(VornRunOutputPumpTest, WritesEveryBlockUnderTheModelsColumnsUntilABlockWithoutRows) {
  script = {block(2, 2, {Value("a"), Value(), Value(""), Value("d")}), block(2, 1, {Value("e"), Value("f")})};
  EXPECT_EQ(pump(std::vector<std::string>{"x", "y"}, 4), "x,y\na,\n\"\",d\ne,f\n");
  EXPECT_THAT(counts, ElementsAre(4u, 4u, 4u));
}

TEST_F(VornRunOutputPumpTest, WidensTheFetchWhenNotOneRowFitsAndNamesColumnsWithoutAModel) {
  // The module's answer to a block too small: no rows, and how wide a row is.
  script = {block(3, 0, {}), block(3, 1, {Value("1"), Value("2"), Value("3")})};
  EXPECT_EQ(pump(std::nullopt, 2), "column1,column2,column3\n1,2,3\n");
  EXPECT_THAT(counts, ElementsAre(2u, 3u, 3u));
}

TEST_F(VornRunOutputPumpTest, AnEmptyOutputStillHasTheModelsHeader) {
  EXPECT_EQ(pump(std::vector<std::string>{"only"}, 10), "only\n");
  EXPECT_EQ(VornRunOutputPumpTest::out.str(), "only\n");
  std::ostringstream none;
  out.swap(none);
  EXPECT_EQ(pump(std::nullopt, 10), "");
}

TEST_F(VornRunOutputPumpTest, AModuleBreakingTheFetchContractEndsTheRun) {
  script = {block(2, 2, {Value("a"), Value("b"), Value("c")})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("reported 2 rows of 2 values, but delivered 3 values"));
  script = {block(2, 1, {Value("a"), Value("b")}), block(1, 1, {Value("c")})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("changed its values per row from 2 to 1"));
  script = {block(2, 1, {Value("a"), Value("b")})};
  EXPECT_THAT(failure(std::vector<std::string>{"one", "two", "three"}),
              HasSubstr("delivers 2 values per row, but the output data model has 3 columns"));
  script = {block(0, 5, {})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("rows of no values"));
  script = {block(vorn::OutputPump::kMostValuesPerFetch + 1, 0, {})};
  EXPECT_THAT(failure(std::nullopt), HasSubstr("fetches at most"));
}

class VornRunFilesTest : public vorn::test::ScratchDirTest {
 protected:
  template <typename Action>
  std::string inputError(Action action) {
    try {
      action();
    } catch (const vorn::RunError& e) {
      EXPECT_EQ(e.code(), vorn::ExitCode::kInputOutput);
      return e.what();
    }
    return "no error";
  }
};

TEST_F(VornRunFilesTest, ParametersFromAFileAreOverriddenByOptionsAndComeOutEscaped) {
  vorn::ParameterSet sut;
  sut.load(
      write("params.xml",
            "<?xml version=\"1.0\"?>\n<Parameters>\n  <Parameter name=\"columns\">name,city</Parameter>\n"
            "  <Parameter name=\"limit\">10</Parameter>\n  <Parameter name=\"empty\"/>\n</Parameters>\n"));
  sut.set("limit", "a < b & \"c\"");
  sut.set("extra", "x");
  EXPECT_TRUE(sut.has("empty"));
  EXPECT_EQ(sut.toXml(),
            "<Parameters><Parameter name=\"columns\">name,city</Parameter>"
            "<Parameter name=\"limit\">a &lt; b &amp; \"c\"</Parameter><Parameter name=\"empty\"></Parameter>"
            "<Parameter name=\"extra\">x</Parameter></Parameters>");
}

TEST_F(VornRunFilesTest, AParametersFileThatIsNotAParametersDocumentIsAnInputError) {
  const std::pair<std::string, const char*> cases[] = {
      {"<Parameters><Parameter name=\"a\">1</Parameters>", "not well-formed"},
      {"<Params/>", "must be <Parameters>"},
      {"<Parameters><Value name=\"a\"/></Parameters>", "<Parameter name="},
      {"<Parameters><Parameter>1</Parameter></Parameters>", "<Parameter name="},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    vorn::ParameterSet sut;
    const std::string path = write("bad.xml", text);
    EXPECT_THAT(inputError([&] { sut.load(path); }), HasSubstr(message));
  }
  vorn::ParameterSet sut;
  EXPECT_THAT(inputError([&] { sut.load(dir_ + "/missing.xml"); }), HasSubstr("cannot read"));
}

TEST_F(VornRunFilesTest, PasswordsComeFromFilesAndVariablesAndNeverAppearInErrors) {
  vorn::PasswordStore sut;
  sut.addFile("lf", write("lf", "s3cret-lf\n"));
  sut.addFile("crlf", write("crlf", "s3cret-crlf\r\n"));
  sut.addFile("bare", write("bare", "  s3cret bare\n\n"));
  ::setenv("VORN_RUN_TEST_SECRET", "s3cret-env", 1);
  sut.addEnvironment("env", "VORN_RUN_TEST_SECRET");
  ASSERT_NE(sut.find("lf"), nullptr);
  EXPECT_EQ(*sut.find("lf"), "s3cret-lf");
  EXPECT_EQ(*sut.find("crlf"), "s3cret-crlf");
  EXPECT_EQ(*sut.find("bare"), "  s3cret bare\n");  // one line break only
  EXPECT_EQ(*sut.find("env"), "s3cret-env");
  EXPECT_EQ(sut.find("other"), nullptr);

  const std::string large = write("large", std::string(70 * 1024, 'S'));
  EXPECT_THAT(inputError([&] { sut.addFile("big", large); }), Not(HasSubstr("SSS")));
  EXPECT_THAT(inputError([&] { sut.addFile("gone", dir_ + "/missing"); }), HasSubstr("\"gone\""));
  ::unsetenv("VORN_RUN_TEST_UNSET");
  EXPECT_THAT(inputError([&] { sut.addEnvironment("db", "VORN_RUN_TEST_UNSET"); }),
              HasSubstr("VORN_RUN_TEST_UNSET"));
}

TEST(VornRunXmlDocumentsTest, TheOutputModelGivesColumnNamesOnlyWhenItIsADataModel) {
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
      vorn::dataModelXml({"id", "<x>"}),
      "<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"&lt;x>\" type=\"text\"/></DataModel>");
}

TEST(VornRunXmlDocumentsTest, ModuleInformationNamesItsRequiredParameters) {
  const vorn::ModuleInformationDocument info = vorn::parseModuleInformation(
      "<ModuleInformation name=\"upper-columns\" version=\"1.0\"><Description>d</Description>"
      "<Parameter name=\"columns\" required=\"true\">c</Parameter><Parameter name=\"every\">e</Parameter>"
      "<Interaction supported=\"false\"/></ModuleInformation>");
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.name, "upper-columns");
  EXPECT_THAT(info.requiredParameters, ElementsAre("columns"));
  EXPECT_FALSE(vorn::parseModuleInformation("<module name=\"x\"/>").valid);
}

struct BarCase {
  const char* data;
  size_t width;
  std::string bar;
};

TEST(VornRunProgressDisplayTest, DrawsABarWhenBothCountsAreKnownAndTheTextOtherwise) {
  // The bar takes what the width leaves beside " NNN% data" and the brackets, up to 40 cells.
  const auto bar = [](size_t filled, size_t empty) {
    return "[" + std::string(filled, '#') + std::string(empty, '.') + "]";
  };
  const BarCase cases[] = {
      {"5/10", 40, bar(14, 14) + "  50% 5/10"},
      {"0/3", 30, bar(0, 19) + "   0% 0/3"},
      {"12/10", 30, bar(17, 0) + " 100% 12/10"},
      {"1/3", 200, bar(13, 27) + "  33% 1/3"},
      {"7/?", 40, "7/?"},
      {"?/?", 40, "?/?"},
      {"5/0", 40, "5/0"},
      {"x/10", 40, "x/10"},
      {"reading the input", 40, "reading the input"},
      {"reading the input", 7, "reading"},
      {"5/10", 12, "5/10"},
      {"bell\a", 40, "bell\\x07"},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(vorn::ProgressDisplay::barText(c.data, c.width), c.bar);
  }
}

TEST(VornRunTextEscapeTest, RepliesBecomeOneLineAndTerminalTextLosesItsControlBytes) {
  EXPECT_EQ(vorn::escapeReply("a\\b\nc\r\td\x01"), "a\\\\b\\nc\\r\\td\\x01");
  EXPECT_EQ(vorn::escapeForTerminal("ok\ttab \x1b[2J\n"), "ok\ttab \\x1b[2J\\x0a");
}

}  // namespace
