// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/csv_source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <set>

#include "base/scope_exit.h"
#include "vorn-run/run_error.h"
#include "vorn-run/system_files.h"
#include "vorn-run/system_text.h"

namespace vorn {
namespace {

// Reads CSV records from a file or from text held in memory, and can go back to the first record.
// Bytes pass from readSome through parse, which cuts them at line breaks, into libcsv, whose
// callbacks gather fields and queue finished rows for next. The header is read on opening and
// fixes the number of fields a record must have. A parse error is stored in error_ and raised by
// next after the rows queued before it. rewind restores the position and line state noted after
// the header.
constexpr size_t kChunkSize = 64 * 1024;
// Strict mode makes misplaced quotes and a quote left open at the end errors instead of guesses.
// CSV_EMPTY_IS_NULL passes a null pointer for an empty unquoted field. CSV_REPALL_NL reports blank
// lines as rows too; endLine depends on it, as it takes a line break that ended no row for one
// inside quotes.
constexpr unsigned char kOptions = CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL | CSV_REPALL_NL;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// RFC 4180 keeps spaces in the field; libcsv would trim them by default.
int noSpace(unsigned char) { return 0; }

RunError inputError(const std::string& message) { return RunError(ExitCode::kInputOutput, message); }

// Reads `fd` whole; reads past EINTR (the signals vorn-run handles are blocked anyway).
std::string readAll(int fd, const std::string& name) {
  std::string text;
  char buffer[kChunkSize];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      // A failed append leaves the text as it was, so the size in the message is the amount really
      // held.
      try {
        text.append(buffer, static_cast<size_t>(got));
      } catch (const std::bad_alloc&) {
        throw inputError("cannot read " + name + ": out of memory after " + std::to_string(text.size()) +
                         " bytes (input that cannot seek is held in memory whole; give a file with --input)");
      }
    } else if (got == 0) {
      return text;
    } else if (errno != EINTR) {
      throw inputError("cannot read " + name + ": " + systemText(errno));
    }
  }
}

std::string describeParseError(int code) {
  switch (code) {
    case CSV_EPARSE:
      return "malformed CSV (a quote inside an unquoted field, or text after a closing quote)";
    case CSV_ENOMEM:
      return "out of memory while reading a field";
    case CSV_ETOOBIG:
      return "a field is too large";
    default:
      return "malformed CSV";
  }
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::unique_ptr<CsvSource> CsvSource::open(const std::string& path, char delimiter) {
  if (path.empty()) return fromText(readAll(STDIN_FILENO, "standard input"), "standard input", delimiter);
  const std::string name = "input file \"" + path + "\"";
  const int fd = ::open(path.c_str(), O_RDONLY | privateOpenFlags());
  if (fd < 0) throw inputError("cannot open " + name + ": " + systemText(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const std::string why = S_ISDIR(status.st_mode) ? "it is a directory" : systemText(errno);
    ::close(fd);
    throw inputError("cannot read " + name + ": " + why);
  }
  if (!S_ISREG(status.st_mode)) {
    // A pipe or a device cannot seek back for Rewind: hold its bytes.
    std::string text;
    {
      const Remote::ScopeExit closeInput([fd] { ::close(fd); });
      text = readAll(fd, name);
    }
    return fromText(std::move(text), name, delimiter);
  }
  std::unique_ptr<CsvSource> source(new CsvSource(fd, std::string(), name, delimiter));
  source->opened_ = status;
  source->readHeader();
  return source;
}

std::unique_ptr<CsvSource> CsvSource::fromText(std::string text, const std::string& name, char delimiter) {
  std::unique_ptr<CsvSource> source(new CsvSource(-1, std::move(text), name, delimiter));
  source->readHeader();
  return source;
}

CsvSource::CsvSource(int fd, std::string text, std::string name, char delimiter)
    : fd_(fd), text_(std::move(text)), name_(std::move(name)), delimiter_(delimiter) {
  startParser();
}

CsvSource::~CsvSource() {
  if (parserLive_) csv_free(&parser_);
  if (fd_ >= 0) ::close(fd_);
}

void CsvSource::startParser() {
  if (parserLive_) csv_free(&parser_);
  if (csv_init(&parser_, kOptions) != 0) throw inputError("cannot read " + name_ + ": out of memory");
  // csv_init puts the defaults back, so the space function and the delimiter must be set again for
  // each new parser.
  csv_set_space_func(&parser_, noSpace);
  csv_set_delim(&parser_, static_cast<unsigned char>(delimiter_));
  parserLive_ = true;
}

// Returns 0 only at the end of the input; fewer than n bytes does not mean the end.
size_t CsvSource::readSome(char* buffer, size_t n) {
  if (fd_ < 0) {
    const size_t got = std::min(n, text_.size() - textOffset_);
    std::copy_n(text_.data() + textOffset_, got, buffer);
    textOffset_ += got;
    return got;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw inputError("cannot read " + name_ + ": " + systemText(errno));
  }
}

bool CsvSource::seekTo(uint64_t offset) {
  if (fd_ < 0) {
    if (offset > text_.size()) return false;
    textOffset_ = static_cast<size_t>(offset);
    return true;
  }
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void CsvSource::checkUnchanged() {
  if (fd_ < 0) return;
  struct stat now {};
  if (::fstat(fd_, &now) != 0) throw inputError("cannot read " + name_ + ": " + systemText(errno));
  if (now.st_size != opened_.st_size || static_cast<uint64_t>(now.st_size) != offset_ ||
      !sameModification(now, opened_)) {
    fail(0, "changed while it was read (" + std::to_string(opened_.st_size) + " bytes when opened, " +
                std::to_string(now.st_size) + " now, " + std::to_string(offset_) + " read)");
  }
}

void CsvSource::readHeader() {
  char mark[3];
  // With a byte order mark the header starts at offset 3. Otherwise the bytes, possibly fewer than
  // three, are given back by seeking to 0.
  const size_t got = readSome(mark, sizeof mark);
  if (got == sizeof mark && std::equal(mark, mark + sizeof mark, kByteOrderMark)) {
    offset_ = sizeof mark;
  } else if (!seekTo(0)) {
    // Not a mark: these bytes are the start of the header.
    throw inputError("cannot read " + name_ + ": " + systemText(errno));
  }
  // Byte by byte, so that the offset of the first record is known exactly for rewind().
  char byte;
  while (!headerDone_ && !error_) {
    if (readSome(&byte, 1) == 1) {
      parse(&byte, 1);
    } else {
      // The header may be the last line and lack a line break; finishing the parser then ends its
      // row.
      finishInput();
      break;
    }
  }
  if (error_) throw inputError(*error_);
  if (!headerDone_) throw inputError(name_ + " has no header row");
  // For a header ending in CRLF the row ends at the CR, so this offset points at the LF: with
  // "a,b\r\n" it is 4. The terminator and line state saved here let that LF be recognised again
  // after a rewind.
  dataOffset_ = offset_;
  headerTerminator_ = lastTerminator_;
  headerEnd_ = {line_, crBefore_};
}

void CsvSource::parse(const char* bytes, size_t n) {
  const char* end = bytes + n;
  while (bytes < end && !error_) {
    const char* lineEnd = std::find_if(bytes, end, isLineBreak);
    // Each run holds at most one line break, as its last byte: "a\nb" is parsed as "a\n" and "b".
    // endLine can then judge what libcsv reported for that one line.
    const size_t run = static_cast<size_t>(lineEnd - bytes) + (lineEnd < end ? 1 : 0);
    parseRun(bytes, run);
    if (lineEnd < end) endLine(*lineEnd);
    bytes += run;
  }
}

void CsvSource::parseRun(const char* bytes, size_t n) {
  if (n > 1 || !isLineBreak(bytes[0])) {
    if (recordLine_ == 0) recordLine_ = line_;
    lineStarted_ = true;
    crBefore_ = false;
  }
  const size_t parsed = csv_parse(&parser_, bytes, n, onField, onRow, this);
  offset_ += n;
  if (parsed < n) {
    fail(line_,
         describeParseError(csv_error(&parser_)) + " (byte " + std::to_string(offset_ - n + parsed) + ")");
  }
}

void CsvSource::endLine(char lineBreak) {
  // The CR has already counted this line, so the LF directly after it must not count again.
  const bool lfOfCrlf = lineBreak == '\n' && crBefore_ && !lineStarted_;
  if (!lfOfCrlf) {
    // A line break that ended no row lies inside a quoted field: note where that quote opened.
    if (!rowEndedOnLine_) {
      if (!quoteOpen_ || fieldEndedOnLine_) quoteLine_ = line_;
      quoteOpen_ = true;
    } else {
      quoteOpen_ = false;
    }
    ++line_;
  }
  crBefore_ = lineBreak == '\r';
  lineStarted_ = false;
  rowEndedOnLine_ = false;
  fieldEndedOnLine_ = false;
}

void CsvSource::finishInput() {
  if (csv_fini(&parser_, onField, onRow, this) != 0) {
    fail(quoteOpen_ ? quoteLine_ : line_,
         "a quoted field that opens on this line is not closed at the end of the input");
  }
  finished_ = true;
}

void CsvSource::fail(uint64_t line, const std::string& what) {
  if (error_) return;
  error_ = line == 0 ? name_ + " " + what : name_ + ", line " + std::to_string(line) + ": " + what;
}

void CsvSource::onField(void* bytes, size_t n, void* self) {
  auto* source = static_cast<CsvSource*>(self);
  source->fieldEndedOnLine_ = true;
  if (source->error_) return;
  source->addField(static_cast<const char*>(bytes), n);
}

void CsvSource::addField(const char* bytes, size_t n) {
  // The fields of a row served before are filled again: their strings keep their storage.
  if (fieldCount_ == fields_.size()) fields_.emplace_back();
  Value& field = fields_[fieldCount_++];
  // Null and the empty string are different values here: a null pointer is an empty unquoted
  // field, while "" arrives with a pointer and length 0.
  if (bytes == nullptr) {
    field.reset();
  } else if (field) {
    field->assign(bytes, n);
  } else {
    field.emplace(bytes, n);
  }
}

void CsvSource::onRow(int terminator, void* self) { static_cast<CsvSource*>(self)->endRow(terminator); }

void CsvSource::endRow(int terminator) {
  const int previous = lastTerminator_;
  lastTerminator_ = terminator;
  rowEndedOnLine_ = true;
  const uint64_t line = recordLine_ != 0 ? recordLine_ : line_;
  recordLine_ = 0;
  if (error_) return;
  if (fieldCount_ == 0) {
    // Every terminator byte ends a "row" here: the LF of a CRLF ends an empty one.
    if (terminator == '\n' && previous == '\r') {
      lastTerminator_ = '\n';
      return;
    }
    // A blank line is skipped, except with a single column, where it is the only way to write a
    // null and so counts as a record.
    if (!headerDone_ || names_.size() != 1) return;  // a blank line
    addField(nullptr, 0);
  }
  if (!headerDone_) {
    std::set<std::string> seen;
    for (size_t i = 0; i < fieldCount_; ++i) {
      // An unnamed column gets the empty name, so two of them are refused as duplicates.
      names_.push_back(fields_[i].value_or(std::string()));
      if (!seen.insert(names_.back()).second) {
        fail(line, "the header names the column \"" + names_.back() + "\" twice");
        return;
      }
    }
    fieldCount_ = 0;
    headerDone_ = true;
    return;
  }
  if (fieldCount_ != names_.size()) {
    fail(line, "the record has " + std::to_string(fieldCount_) + (fieldCount_ == 1 ? " field" : " fields") +
                   "; the header has " + std::to_string(names_.size()));
    fieldCount_ = 0;
    return;
  }
  // The vector may have come back from a caller through next with more entries than this row has
  // fields.
  fields_.resize(fieldCount_);
  ready_.push_back(std::move(fields_));
  fields_.clear();
  if (!spareRows_.empty()) {
    fields_ = std::move(spareRows_.back());
    spareRows_.pop_back();
  }
  fieldCount_ = 0;
}

// True means that bytes were read, not that a row is ready. After false, finishInput may still
// have queued the last row or set an error.
bool CsvSource::fill() {
  if (finished_ || error_) return false;
  char buffer[kChunkSize];
  const size_t got = readSome(buffer, sizeof buffer);
  if (got > 0) {
    parse(buffer, got);
    return true;
  }
  // A file cut short would otherwise look like a ragged last record.
  checkUnchanged();
  finishInput();
  return false;
}

bool CsvSource::next(std::vector<Value>& row) {
  // One record can be longer than a chunk, so reading goes on until a row is queued. An error
  // waits until the queue is empty, so the good records before it are served first.
  while (ready_.empty()) {
    if (error_) throw inputError(*error_);
    if (!fill() && ready_.empty()) {
      if (error_) throw inputError(*error_);
      return false;
    }
  }
  // The row handed in goes back to be filled again, with its strings.
  row.swap(ready_.front());
  spareRows_.push_back(std::move(ready_.front()));
  ready_.pop_front();
  return true;
}

// Returns false when the source cannot seek. The header is not read again: names_ stays, and only
// the state of the records is reset.
bool CsvSource::rewind() {
  if (!seekTo(dataOffset_)) return false;
  startParser();
  ready_.clear();
  fieldCount_ = 0;
  error_.reset();
  finished_ = false;
  offset_ = dataOffset_;
  line_ = headerEnd_.line;
  crBefore_ = headerEnd_.crBefore;
  lineStarted_ = rowEndedOnLine_ = fieldEndedOnLine_ = quoteOpen_ = false;
  recordLine_ = 0;
  // After a CRLF header the next byte is its LF. Without the CR restored here, endRow would take
  // it for a blank line and, with one column, serve a null record that is not in the input.
  lastTerminator_ = headerTerminator_;
  return true;
}

}  // namespace vorn
