#include "platform/failure.h"

namespace orlen2 {

std::string Failure::Message() const { return action + " \"" + file + "\": " + reason; }

std::string Failure::Line(std::string_view program) const { return std::string(program) + ": " + file + ": " + reason; }

FileError::FileError(std::string file, std::string reason)
    : std::runtime_error(file + ": " + reason), file_(std::move(file)), reason_(std::move(reason)) {}

} // namespace orlen2
