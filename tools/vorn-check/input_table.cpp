// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/input_table.h"

#include <random>

#include "vorn-run/csv_source.h"

namespace vorn {
namespace {

// UTF-8 on purpose: accents, other scripts, characters outside the BMP, and texts with the
// characters CSV and XML writers must escape.
const char* const kNames[] = {"Ada",     "Zoë",        "Łukasz",     "李雷",  "Ana María",
                              "O'Brien", "\"Quoted\"", "Nguyễn Văn", "Søren", "José, Jr."};
const char* const kCities[] = {"Zürich", "São Paulo", "москва", "washington, d.c.", "Reykjavík",
                               "東京",   "Kraków",    "Ōsaka",  "a\nline break",    "plain"};
const char* const kAmounts[] = {"12", "-3.50", ".5", "1000000.25", "0", "n/a", "7.125", "-0.01"};
const char* const kNotes[] = {"short",      "with, comma",      "tab\there",
                              "emoji 🙂", "<xml>&amp;</xml>", "ümlaut"};

// Makes 1000 to 5000 random ASCII characters and appends a space and an accented letter. That
// letter takes two bytes in UTF-8, so the result has 1003 to 5003 bytes and is longer in bytes
// than in characters.
std::string longText(std::mt19937_64& random) {
  std::uniform_int_distribution<size_t> length(1000, 5000);
  std::string text;
  const size_t n = length(random);
  text.reserve(n);
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
  // Both bounds of the distribution are inclusive and sizeof counts the closing null character, so
  // the last usable index is sizeof - 2. With - 1 a null byte could land in the text.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  while (text.size() < n) text.push_back(kAlphabet[pick(random)]);
  return text + " é";
}

template <size_t N>
Value pickFrom(std::mt19937_64& random, const char* const (&choices)[N], int nullPercent, int emptyPercent) {
  std::uniform_int_distribution<int> percent(0, 99);
  const int roll = percent(random);
  // One roll from 0 to 99 settles null, empty or a listed text. With 7 and 5, rolls 0 to 6 give
  // null, 7 to 11 the empty string and 12 to 99 a choice.
  if (roll < nullPercent) return std::nullopt;
  if (roll < nullPercent + emptyPercent) return std::string();
  std::uniform_int_distribution<size_t> pick(0, N - 1);
  return std::string(choices[pick(random)]);
}

}  // namespace

std::string InputTable::dataModelXml() const { return vorn::dataModelXml(columns); }

InputTable InputTable::resized(size_t count) const {
  InputTable table{columns, {}};
  // Without this return the remainder below would divide by zero.
  if (rows.empty()) return table;
  table.rows.reserve(count);
  // Three rows resized to seven come out as rows 0, 1, 2, 0, 1, 2, 0; a count below the row count
  // keeps just the first rows.
  for (size_t i = 0; i < count; ++i) table.rows.push_back(rows[i % rows.size()]);
  return table;
}

InputTable InputTable::allNull() const {
  // Works on a copy, so this table keeps its values while the result has the same number of rows
  // and columns.
  InputTable table{columns, rows};
  for (Row& row : table.rows) {
    for (Value& value : row) value.reset();
  }
  return table;
}

InputTable InputTable::allEmpty() const {
  InputTable table{columns, rows};
  for (Row& row : table.rows) {
    for (Value& value : row) value = std::string();
  }
  return table;
}

InputTable syntheticInput(uint64_t seed, size_t count) {
  InputTable table;
  table.columns = {{"id", "integer"},     {"name", "text"},      {"city", "text"},
                   {"amount", "decimal"}, {"active", "boolean"}, {"note", "text"}};
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  static const char* const kBooleans[] = {"true", "false"};
  table.rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Row row(table.columns.size());
    if (percent(random) >= 5) row[0] = std::to_string(i + 1);
    row[1] = pickFrom(random, kNames, 7, 5);
    row[2] = pickFrom(random, kCities, 5, 5);
    row[3] = pickFrom(random, kAmounts, 8, 3);
    row[4] = pickFrom(random, kBooleans, 10, 0);
    row[5] = percent(random) < 4 ? Value(longText(random)) : pickFrom(random, kNotes, 10, 10);
    table.rows.push_back(std::move(row));
  }
  return table;
}

InputTable csvInput(const std::string& path) {
  std::unique_ptr<CsvSource> source = CsvSource::open(path);
  InputTable table;
  for (const std::string& name : source->columnNames()) table.columns.push_back({name, "text"});
  Row row;
  while (source->next(row)) {
    // Gives each record exactly as many values as there are columns: with five columns, a record
    // of three gains two nulls, and values past the fifth are dropped.
    row.resize(table.columns.size());
    table.rows.push_back(row);
  }
  return table;
}

}  // namespace vorn
