// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::RemoteException: the exception by which every operating-system failure of the transport is
// reported, at both ends. `message()` says which operation failed (one of the fixed texts below);
// `detail()` is the system's description of the error, or "<unknown>" when the system has none:
// strerror_r's text on POSIX; on Windows FormatMessageA's, in the user's default language and with
// the line ending the system gives it (not trimmed), any inserts ("%1") left as they are.
#pragma once

#include <string>

namespace Remote {

class RemoteException {
 public:
  // The remote end's four operations, as the program words them.
  static constexpr const char kOpeningFileMapping[] = "Error Opening File Mapping";
  static constexpr const char kCreatingViewOfFile[] = "Error Creating View Of File";
  static constexpr const char kOpeningSemaphore[] = "Error Opening Semaphore";
  static constexpr const char kReleasingSemaphore[] = "Error Releasing Semaphore";
  // A wait on a semaphore that failed for another reason than an interruption by a signal.
  static constexpr const char kWaitingOnSemaphore[] = "Error Waiting On Semaphore";
  // A segment header written by the peer that does not fit the chunk protocol; `detail()` names the
  // field and its value.
  static constexpr const char kMalformedHeader[] = "Malformed Segment Header";
  // An object this end has mapped lost its pages: another process shrank it under the mapping.
  static constexpr const char kObjectShrunk[] = "Shared Object Shrunk";
  // The host end's creation of the objects.
  static constexpr const char kCreatingFileMapping[] = "Error Creating File Mapping";
  static constexpr const char kCreatingSemaphore[] = "Error Creating Semaphore";

  static constexpr const char kUnknownDetail[] = "<unknown>";

  // `errorNumber` is the system's code behind `detail` (errno on POSIX, GetLastError()'s code on
  // Windows; 0 when the detail is not a system error) and `objectName` the name of the object
  // concerned (empty when none); both only help diagnostics.
  explicit RemoteException(std::string message, std::string detail = kUnknownDetail, int errorNumber = 0,
                           std::string objectName = {});

  // The exception for a failed system call: `detail` is the system's text for `errorNumber`, or
  // "<unknown>" when the system has none (a code it does not know; on POSIX also 0).
  static RemoteException fromErrno(const char* message, int errorNumber, std::string objectName = {});
  // The same for the calling thread's last error (errno, GetLastError()), taken at once: call it
  // right after the failed call.
  static RemoteException fromLastError(const char* message, std::string objectName = {});

  // The system's text for an error code, or "<unknown>".
  static std::string systemText(int errorNumber);

  const std::string& message() const { return message_; }
  const std::string& detail() const { return detail_; }
  int errorNumber() const { return errorNumber_; }
  const std::string& objectName() const { return objectName_; }

 private:
  std::string message_;
  std::string detail_;
  int errorNumber_;
  std::string objectName_;
};

}  // namespace Remote
