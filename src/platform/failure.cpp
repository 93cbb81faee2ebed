/*
 * Builds the text a user reads when a file operation fails. FateWords gives the suffix each Fate
 * adds after the reason; Message, Line and FileError's what() join the file, the reason and that
 * suffix in their own orders.
 */
#include "platform/failure.h"

namespace orlen2 {

std::string_view FateWords(Fate fate) {
  switch (fate) {
  case Fate::Told: break;
  case Fate::FileUnchanged: return "; the file is unchanged";
  case Fate::FilePutBack: return "; the file was put back as it was";
  case Fate::NotChanged: return "; it was not changed";
  case Fate::NotSaved: return "; it was not saved";
  }
  // Reached for Fate::Told and for any value outside the enum: nothing is added.
  return {};
}

std::string Failure::Message() const { return action + " \"" + file + "\": " + Told(); }

std::string Failure::Line(std::string_view program) const { return std::string(program) + ": " + file + ": " + Told(); }

FileError::FileError(std::string file, std::string reason, Fate fate)
    : std::runtime_error(file + ": " + reason + std::string(FateWords(fate))), file_(std::move(file)),
      reason_(std::move(reason)), fate_(fate) {}

} // namespace orlen2
