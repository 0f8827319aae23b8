// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "csv_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::test {
namespace {

// Reads one record starting at `at`; false at the end of the text.
bool readRecord(const std::string& text, size_t& at, size_t line, std::vector<vorn::Value>& record) {
  record.clear();
  // Text that ends with a line break yields no extra record. An empty line elsewhere is a record
  // with one null field.
  if (at >= text.size()) return false;
  const auto fail = [line](const char* what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
  };
  for (;;) {
    std::string field;
    bool quoted = false;
    if (at < text.size() && text[at] == '"') {
      quoted = true;
      for (++at;; ++at) {
        if (at >= text.size()) fail("unterminated quoted field");
        if (text[at] == '"') {
          // A doubled quote stands for one quote and does not end the field: "a""b" reads as a"b.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
          } else {
            ++at;
            break;
          }
        } else {
          field += text[at];
        }
      }
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
        if (text[at] == '"') fail("quote inside an unquoted field");
        field += text[at++];
      }
    }
    // Quotes tell an empty text from a null: the record ,"" gives a null and then an empty string.
    record.push_back(quoted || !field.empty() ? vorn::Value(field) : std::nullopt);
    // The last record needs no line break. After a trailing comma the loop runs once more, so "a,"
    // still gives two fields, the second null.
    if (at >= text.size()) return true;
    if (text[at] == ',') {
      ++at;
      continue;
    }
    // Takes CR LF as one line end; a lone CR or LF counts as well.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    // Only a quoted field can get here with other text, as in "x"y, since an unquoted one runs up
    // to a separator.
    if (text[at] != '\n' && text[at] != '\r') fail("text after a closing quote");
    ++at;
    return true;
  }
}

}  // namespace

CsvTable CsvTable::parse(const std::string& text) {
  CsvTable table;
  size_t at = 0;
  size_t line = 1;
  std::vector<vorn::Value> record;
  if (!readRecord(text, at, line, record)) throw std::runtime_error("no header row");
  for (const vorn::Value& name : record) table.columns_.push_back(name.value_or(""));
  while (readRecord(text, at, ++line, record)) {
    if (record.size() != table.columns_.size()) {
      throw std::runtime_error("line " + std::to_string(line) + ": " + std::to_string(record.size()) +
                               " fields, the header has " + std::to_string(table.columns_.size()));
    }
    table.rows_.push_back(record);
  }
  return table;
}

CsvTable CsvTable::load(const std::string& path) {
  // Binary mode hands the line ends to the parser unchanged.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

std::string CsvTable::dataModel() const {
  std::string xml = "<DataModel>";
  for (const std::string& name : columns_) xml += "<Column name=\"" + name + "\" type=\"text\"/>";
  return xml + "</DataModel>";
}

}  // namespace vorn::test
