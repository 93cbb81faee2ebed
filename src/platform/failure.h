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

// What became of the file when a load or save failed, where the reason
// does not say it itself. A message adds its words after the reason.
enum class Fate {
  Told,          // the reason says it, or there is nothing to add
  FileUnchanged, // "; the file is unchanged": the save stopped before it wrote
  FilePutBack,   // "; the file was put back as it was": what it wrote was undone
  NotChanged,    // "; it was not changed": refused before anything was written
  NotSaved,      // "; it was not saved": the state for the file could not be made
};

// The words a message adds after the reason for `fate`.
std::string_view FateWords(Fate fate);

// One failure of the file layer or of a load or save: what failed, for which
// file, the system's (or the program's) reason and what became of the file.
struct Failure {
  std::string action; // kCouldNotOpen, kCouldNotSave, "Could not write to", ...
  std::string file;
  std::string reason; // e.g. "Permission denied"
  // The file is where nothing keeps other programs out while it is
  // written (UnguardedFile): nothing was written, and the caller may ask
  // the player and save again with such a save allowed.
  bool unguarded = false;
  Fate fate = Fate::Told;

  // The reason and what became of the file: "Permission denied; the file
  // is unchanged".
  std::string Told() const { return reason + std::string(FateWords(fate)); }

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
  FileError(std::string file, std::string reason, Fate fate = Fate::Told);
  const std::string& File() const { return file_; }
  // The reason alone, and what became of the file.
  const std::string& Reason() const { return reason_; }
  Fate FileFate() const { return fate_; }
  // Both, as a message says them.
  std::string Told() const { return reason_ + std::string(FateWords(fate_)); }

private:
  std::string file_;
  std::string reason_;
  Fate fate_;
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
