// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/csv_source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "vorn-run/run_error.h"

namespace vorn {
namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr unsigned char kOptions = CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL | CSV_REPALL_NL;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// RFC 4180 keeps spaces in the field; libcsv would trim them by default.
int noSpace(unsigned char) { return 0; }

RunError inputError(const std::string& message) { return RunError(ExitCode::kInputOutput, message); }

std::string systemText(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text (possibly not in buffer).
  return ::strerror_r(error, buffer, sizeof buffer);
}

// Standard input, whole; reads past EINTR (the signals vorn-run handles are blocked anyway).
std::string readAll(int fd, const std::string& name) {
  std::string text;
  char buffer[kChunkSize];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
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

}  // namespace

std::unique_ptr<CsvSource> CsvSource::open(const std::string& path) {
  if (path.empty()) return fromText(readAll(STDIN_FILENO, "standard input"), "standard input");
  const std::string name = "input file \"" + path + "\"";
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw inputError("cannot open " + name + ": " + systemText(errno));
  if (S_ISDIR(status.st_mode)) throw inputError("cannot read " + name + ": it is a directory");
  if (!S_ISREG(status.st_mode)) {
    // A pipe or a device cannot seek back for Rewind: hold its bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw inputError("cannot open " + name + ": " + systemText(errno));
    std::string text;
    try {
      text = readAll(fd, name);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return fromText(std::move(text), name);
  }
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!file->is_open()) throw inputError("cannot open " + name + ": " + systemText(errno));
  std::unique_ptr<CsvSource> source(new CsvSource(std::move(file), name));
  source->readHeader();
  return source;
}

std::unique_ptr<CsvSource> CsvSource::fromText(std::string text, const std::string& name) {
  std::unique_ptr<CsvSource> source(
      new CsvSource(std::make_unique<std::istringstream>(std::move(text)), name));
  source->readHeader();
  return source;
}

CsvSource::CsvSource(std::unique_ptr<std::istream> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name)) {
  startParser();
}

CsvSource::~CsvSource() {
  if (parserLive_) csv_free(&parser_);
}

void CsvSource::startParser() {
  if (parserLive_) csv_free(&parser_);
  if (csv_init(&parser_, kOptions) != 0) throw inputError("cannot read " + name_ + ": out of memory");
  csv_set_space_func(&parser_, noSpace);
  parserLive_ = true;
}

void CsvSource::readHeader() {
  char mark[3];
  stream_->read(mark, sizeof mark);
  if (stream_->gcount() == sizeof mark && std::equal(mark, mark + sizeof mark, kByteOrderMark)) {
    offset_ = sizeof mark;
  } else {
    // Not a mark: these bytes are the start of the header.
    stream_->clear();
    stream_->seekg(0);
  }
  // Byte by byte, so that the offset of the first record is known exactly for rewind().
  char byte;
  while (!headerDone_ && !error_) {
    if (stream_->get(byte)) {
      parse(&byte, 1);
    } else {
      if (stream_->bad()) throw inputError("cannot read " + name_ + ": " + systemText(errno));
      if (csv_fini(&parser_, onField, onRow, this) != 0) {
        fail(name_ + ": malformed CSV: a quoted field is not closed at the end of the input");
      }
      finished_ = true;
      break;
    }
  }
  if (error_) throw inputError(*error_ + ", in the header row");
  if (!headerDone_) throw inputError(name_ + " has no header row");
  dataOffset_ = offset_;
  headerTerminator_ = lastTerminator_;
  headerLines_ = lines_;
}

void CsvSource::parse(const char* bytes, size_t n) {
  const size_t parsed = csv_parse(&parser_, bytes, n, onField, onRow, this);
  if (parsed < n && !error_) {
    const uint64_t line = lines_ + static_cast<uint64_t>(std::count(bytes, bytes + parsed, '\n')) + 1;
    fail(name_ + ": " + describeParseError(csv_error(&parser_)) + " at line " + std::to_string(line) +
         " (byte " + std::to_string(offset_ + parsed) + ")");
  }
  lines_ += static_cast<uint64_t>(std::count(bytes, bytes + n, '\n'));
  offset_ += n;
}

void CsvSource::fail(const std::string& what) {
  if (!error_) error_ = what;
}

void CsvSource::onField(void* bytes, size_t n, void* self) {
  auto* source = static_cast<CsvSource*>(self);
  if (source->error_) return;
  if (bytes == nullptr) {
    source->fields_.emplace_back(std::nullopt);
  } else {
    source->fields_.emplace_back(std::string(static_cast<const char*>(bytes), n));
  }
}

void CsvSource::onRow(int terminator, void* self) { static_cast<CsvSource*>(self)->endRow(terminator); }

void CsvSource::endRow(int terminator) {
  const int previous = lastTerminator_;
  lastTerminator_ = terminator;
  if (error_) return;
  if (fields_.empty()) {
    // Every terminator byte ends a "row" here: the LF of a CRLF ends an empty one.
    if (terminator == '\n' && previous == '\r') {
      lastTerminator_ = '\n';
      return;
    }
    if (!headerDone_ || names_.size() != 1) return;  // a blank line
    fields_.emplace_back(std::nullopt);
  }
  if (!headerDone_) {
    for (Value& field : fields_) names_.push_back(field.value_or(std::string()));
    fields_.clear();
    headerDone_ = true;
    return;
  }
  ++records_;
  if (fields_.size() != names_.size()) {
    fail(name_ + ": record " + std::to_string(records_) + " has " + std::to_string(fields_.size()) +
         " fields; the header has " + std::to_string(names_.size()));
    fields_.clear();
    return;
  }
  ready_.push_back(std::move(fields_));
  fields_.clear();
}

bool CsvSource::fill() {
  if (finished_ || error_) return false;
  char buffer[kChunkSize];
  stream_->read(buffer, sizeof buffer);
  const auto got = static_cast<size_t>(stream_->gcount());
  if (got > 0) {
    parse(buffer, got);
    return true;
  }
  if (stream_->bad()) throw inputError("cannot read " + name_ + ": " + systemText(errno));
  if (csv_fini(&parser_, onField, onRow, this) != 0) {
    fail(name_ + ": malformed CSV: a quoted field is not closed at the end of the input");
  }
  finished_ = true;
  return false;
}

bool CsvSource::next(std::vector<Value>& row) {
  while (ready_.empty()) {
    if (error_) throw inputError(*error_);
    if (!fill() && ready_.empty()) {
      if (error_) throw inputError(*error_);
      return false;
    }
  }
  row = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

bool CsvSource::rewind() {
  stream_->clear();
  stream_->seekg(static_cast<std::streamoff>(dataOffset_));
  if (!*stream_) return false;
  startParser();
  ready_.clear();
  fields_.clear();
  error_.reset();
  finished_ = false;
  offset_ = dataOffset_;
  lines_ = headerLines_;
  records_ = 0;
  lastTerminator_ = headerTerminator_;
  return true;
}

}  // namespace vorn
