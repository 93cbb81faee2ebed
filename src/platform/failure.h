// What the program tells the user when a file operation fails.
#pragma once

#include <stdexcept>
#include <string>

namespace orlen2 {

// One failure of the file layer or of a load or save: what failed, for which
// file, and the system's (or the program's) reason.
struct Failure {
  std::string action; // "Could not open", "Could not save", ...
  std::string file;
  std::string reason; // e.g. "Permission denied"

  // "Could not save "/home/p/orlen.st0": Permission denied"
  std::string Message() const;
};

// Thrown by the file layer; the load and save procedures catch it, clean
// up and hand the Failure to the one reporting point below.
class FileError : public std::runtime_error {
public:
  FileError(std::string file, std::string reason);
  const std::string& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

private:
  std::string file_;
  std::string reason_;
};

// The one place a failure reaches the user: a message box in the editor,
// standard error in the command-line tool.
class FailureReporter {
public:
  virtual ~FailureReporter() = default;
  virtual void ReportFailure(const Failure& failure) = 0;
};

} // namespace orlen2
