// What the program tells the user when a file operation fails: worded
// here, for the window, the page and the command-line tool alike.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlen2 {

// What failed, as a failure's message starts.
inline constexpr const char* kCouldNotOpen = "Could not open";
inline constexpr const char* kCouldNotSave = "Could not save";

// One failure of the file layer or of a load or save: what failed, for which
// file, and the system's (or the program's) reason.
struct Failure {
  std::string action; // kCouldNotOpen, kCouldNotSave, "Could not write to", ...
  std::string file;
  std::string reason; // e.g. "Permission denied"
  // The file is where nothing keeps other programs out while it is
  // written (UnguardedFile): nothing was written, and the caller may ask
  // the player and save again with such a save allowed.
  bool unguarded = false;

  // For a window or the page: "Could not save "/home/p/orlen.st0":
  // Permission denied".
  std::string Message() const;
  // For a terminal, the program's name first: "orlen2-state:
  // /home/p/orlen.st0: Permission denied".
  std::string Line(std::string_view program) const;
};

// Thrown by the file layer; the load and save procedures catch it, clean
// up and return the Failure in their Result.
class FileError : public std::runtime_error {
public:
  FileError(std::string file, std::string reason);
  const std::string& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

private:
  std::string file_;
  std::string reason_;
};

// What a load or save came to: done, or the failure the user is to be told
// of (in a message box by the editor, on standard error by the tool). The
// one way a failure leaves the core.
class Result {
public:
  Result() = default; // done
  Result(Failure failure) : failure_(std::move(failure)) {}
  explicit operator bool() const { return !failure_.has_value(); }
  // Only when not done.
  const Failure& failure() const { return *failure_; }

private:
  std::optional<Failure> failure_;
};

} // namespace orlen2
