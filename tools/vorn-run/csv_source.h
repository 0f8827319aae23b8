// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CsvSource: RFC 4180 CSV input as a module's input records. The header row names the
// columns; an empty unquoted field is null and an empty quoted field ("") the empty string. Spaces
// belong to the field. Records end with LF, CRLF or CR. A blank line is a record with one null
// value when there is a single column, and is skipped otherwise (a one-column file writes its null
// as a blank line). A leading UTF-8 byte order mark is skipped. The field separator is a comma
// unless another is given (a tab for TSV). Messages name the input and the physical line.
//
// A regular file is read as the module consumes it and rewound by seeking back to the first
// record; a file that changes while it is read (it shrinks, grows or is rewritten) is an error at
// its end. Standard input (and pipes, devices) is read into memory first, so Rewind works there
// too. Not thread-safe: the session calls it from one thread at a time.
#pragma once

#include <csv.h>
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorn/host/record_source.h>

namespace vorn {

class CsvSource : public RecordSource {
 public:
  // Opens `path` (empty: standard input) and reads its header row. Raises RunError with
  // ExitCode::kInputOutput when the input cannot be read, has no header row, a malformed one or one
  // that names a column twice.
  static std::unique_ptr<CsvSource> open(const std::string& path, char delimiter = ',');
  // The same over bytes held in memory; `name` is used in messages.
  static std::unique_ptr<CsvSource> fromText(std::string text, const std::string& name = "the input",
                                             char delimiter = ',');

  CsvSource(const CsvSource&) = delete;
  CsvSource& operator=(const CsvSource&) = delete;
  ~CsvSource() override;

  // The header's names, in order (a null header field gives the empty name).
  const std::vector<std::string>& columnNames() const { return names_; }
  uint32_t columns() const override { return static_cast<uint32_t>(names_.size()); }
  // Raises RunError (kInputOutput) for malformed CSV, a record whose width differs from the
  // header's, a read failure or a file changed while read; the records before the fault are
  // delivered first.
  bool next(std::vector<Value>& row) override;
  bool rewind() override;

 private:
  CsvSource(int fd, std::string text, std::string name, char delimiter);
  void startParser();
  void readHeader();
  // Up to `n` bytes from the file or the text; 0 at the end. Raises RunError for a read failure.
  size_t readSome(char* buffer, size_t n);
  bool seekTo(uint64_t offset);
  // At the end of a file: fails the input when the file is not the one opened any more.
  void checkUnchanged();
  // Parses the next chunk of the input (or finishes it); false when nothing is left to read.
  bool fill();
  void finishInput();
  // Hands bytes to the parser one line at a time, so that every event knows its physical line.
  void parse(const char* bytes, size_t n);
  void parseRun(const char* bytes, size_t n);
  void endLine(char lineBreak);
  // Keeps the first fault: "<name>, line <line>: <what>", or "<name> <what>" for line 0.
  void fail(uint64_t line, const std::string& what);
  static void onField(void* bytes, size_t n, void* self);
  void addField(const char* bytes, size_t n);
  static void onRow(int terminator, void* self);
  void endRow(int terminator);

  int fd_ = -1;  // a regular file, or -1 for text held in memory
  struct stat opened_ {};
  std::string text_;
  size_t textOffset_ = 0;
  std::string name_;
  char delimiter_;
  csv_parser parser_{};
  bool parserLive_ = false;
  std::vector<std::string> names_;
  bool headerDone_ = false;
  // The record being parsed: its first fieldCount_ fields; the rest are kept for their storage.
  std::vector<Value> fields_;
  size_t fieldCount_ = 0;
  std::deque<std::vector<Value>> ready_;
  // Rows handed back by next(), to be filled again.
  std::vector<std::vector<Value>> spareRows_;
  int lastTerminator_ = 0;
  bool finished_ = false;
  std::optional<std::string> error_;
  // Where the records start, and the state of the input there, for rewind().
  uint64_t dataOffset_ = 0;
  int headerTerminator_ = 0;
  // Bytes consumed; the physical line being parsed (1 is the first) and the state of its parse.
  uint64_t offset_ = 0;
  uint64_t line_ = 1;
  bool lineStarted_ = false;  // a byte other than a line break was parsed on this line
  bool crBefore_ = false;     // the last byte parsed was a CR: an LF now ends no new line
  bool rowEndedOnLine_ = false;
  bool fieldEndedOnLine_ = false;
  uint64_t recordLine_ = 0;  // where the record being parsed began; 0: none begun
  bool quoteOpen_ = false;   // a line ended inside a quoted field
  uint64_t quoteLine_ = 0;   // the line where that quote opened
  struct LineState {
    uint64_t line;
    bool crBefore;
  } headerEnd_{1, false};
};

}  // namespace vorn
