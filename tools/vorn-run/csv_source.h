// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CsvSource: RFC 4180 CSV input as a module's input records. The header row names the
// columns; an empty unquoted field is null and an empty quoted field ("") the empty string. Spaces
// belong to the field. Records end with LF, CRLF or CR. A blank line is a record with one null
// value when there is a single column, and is skipped otherwise (a one-column file writes its null
// as a blank line). A leading UTF-8 byte order mark is skipped.
//
// A regular file is read as the module consumes it and rewound by seeking back to the first
// record; standard input (and pipes, devices) is read into memory first, so Rewind works there
// too. Not thread-safe: the session calls it from one thread at a time.
#pragma once

#include <csv.h>

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorn/host/record_source.h>

namespace vorn {

class CsvSource : public RecordSource {
 public:
  // Opens `path` (empty: standard input) and reads its header row. Raises RunError with
  // ExitCode::kInputOutput when the input cannot be read, has no header row or a malformed one.
  static std::unique_ptr<CsvSource> open(const std::string& path);
  // The same over bytes held in memory; `name` is used in messages.
  static std::unique_ptr<CsvSource> fromText(std::string text, const std::string& name = "the input");

  CsvSource(const CsvSource&) = delete;
  CsvSource& operator=(const CsvSource&) = delete;
  ~CsvSource() override;

  // The header's names, in order (a null header field gives the empty name).
  const std::vector<std::string>& columnNames() const { return names_; }
  uint32_t columns() const override { return static_cast<uint32_t>(names_.size()); }
  // Raises RunError (kInputOutput) for malformed CSV, a record whose width differs from the
  // header's, or a read failure; the records before the fault are delivered first.
  bool next(std::vector<Value>& row) override;
  bool rewind() override;

 private:
  CsvSource(std::unique_ptr<std::istream> stream, std::string name);
  void startParser();
  void readHeader();
  // Parses the next chunk of the input (or finishes it); false when nothing is left to read.
  bool fill();
  void parse(const char* bytes, size_t n);
  void fail(const std::string& what);
  static void onField(void* bytes, size_t n, void* self);
  static void onRow(int terminator, void* self);
  void endRow(int terminator);

  std::unique_ptr<std::istream> stream_;
  std::string name_;
  csv_parser parser_{};
  bool parserLive_ = false;
  std::vector<std::string> names_;
  bool headerDone_ = false;
  std::vector<Value> fields_;
  std::deque<std::vector<Value>> ready_;
  int lastTerminator_ = 0;
  bool finished_ = false;
  std::optional<std::string> error_;
  // Where the records start, and the state of the input there, for rewind().
  uint64_t dataOffset_ = 0;
  int headerTerminator_ = 0;
  uint64_t headerLines_ = 0;
  // Bytes and line breaks consumed, and records completed, for the messages.
  uint64_t offset_ = 0;
  uint64_t lines_ = 0;
  uint64_t records_ = 0;
};

}  // namespace vorn
