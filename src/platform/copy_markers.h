// Where every name of a file finds the copy an interrupted rewrite of it
// left, also a name in another folder (a hard link elsewhere): the copy
// lies beside the name the save went through, and a marker in this user's
// state folder, named after the file's device and index, holds the copy's
// name. Markers are a help, never a need: one that cannot be written or
// read leaves the lookup in the file's own folder as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orlen2 {

// Marks `copy` as the copy of the file (`device`, `index`), before it is
// made. Quietly does nothing where no marker can be written (no state
// folder, a file system that gives files no index).
void MarkCopy(std::uint64_t device, std::uint64_t index, const std::filesystem::path& copy);
// Removes the file's marker, once its copy is gone.
void UnmarkCopy(std::uint64_t device, std::uint64_t index);
// The copy the file's marker names, where the marker and a regular file
// under that name are there; a marker whose copy is gone is removed.
std::optional<std::filesystem::path> MarkedCopy(std::uint64_t device, std::uint64_t index);

} // namespace orlen2
