// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The dissector's message table: printed from the catalogue with each message's kinds, and put in
// place only between a single pair of marker lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "vorn-dissector/lua_message_table.h"

namespace {

using ::testing::HasSubstr;
using vorn::dissector::kBeginMarker;
using vorn::dissector::kEndMarker;
using vorn::dissector::luaMessageTable;
using vorn::dissector::replaceMessageTable;

// The loop looks only for the opening of each row, so a catalogue message missing from the table
// is reported by its name. The three rows after it are pinned in full, down to the trailing comma
// and line break; between them they cover two senders, both values of result and an empty argument
// list.
TEST(DissectorTable, EveryMessageOfTheCatalogueIsInTheTableWithItsKinds) {
  const std::string table = luaMessageTable();
  for (const Remote::MessageInfo& message : Remote::messageCatalogue())
    EXPECT_THAT(table, HasSubstr("[\"" + std::string(message.name) + "\"] = {")) << message.name;
  EXPECT_THAT(table,
              HasSubstr("[\"vorn_component_bulkFetch\"] = { channel = \"main\", sender = \"host\", handler = "
                        "\"dispatcher\", result = true, args = { \"uint\", \"block\", \"uint\", \"uint\", "
                        "\"status\" } },\n"));
  EXPECT_THAT(table,
              HasSubstr("[\"Report\"] = { channel = \"async_fromremote\", sender = \"remote\", handler = "
                        "\"table\", result = true, args = { \"text\", \"status\" } },\n"));
  // A message without arguments prints its args as {} with no inner spaces, unlike the filled
  // lists above.
  EXPECT_THAT(
      table, HasSubstr("[\"TERMINATE\"] = { channel = \"main\", sender = \"host\", handler = \"dispatcher\", "
                       "result = false, args = {} },\n"));
}

TEST(DissectorTable, TheTableReplacesOnlyWhatLiesBetweenOnePairOfMarkers) {
  const std::string begin = std::string(kBeginMarker) + "\n";
  const std::string end = std::string(kEndMarker) + "\n";
  // The replacement brings its own marker lines, so the old pair has to go together with the old
  // rows; otherwise the result would hold the markers twice.
  const std::string table = begin + "new\n" + end;
  EXPECT_EQ(replaceMessageTable("head\n" + begin + "old\n" + end + "tail\n", table),
            "head\n" + begin + "new\n" + end + "tail\n");
  struct Case {
    const char* what;
    std::string script;
  };
  // Each script breaks the rule of one begin marker followed by one end marker. "end first" holds
  // one of each, so counting them is not enough: their order matters too.
  const std::vector<Case> refused = {
      {"no markers", "head\n"},
      {"no end", begin + "old\n"},
      {"no begin", "old\n" + end},
      {"end first", end + "old\n" + begin},
      {"two tables", begin + end + begin + end},
  };
  for (const Case& c : refused) EXPECT_EQ(replaceMessageTable(c.script, table), std::nullopt) << c.what;
}

}  // namespace
