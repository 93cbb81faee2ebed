// Where the program keeps what it remembers between runs: the Open dialog's
// folder and filter, the window's font size, the RetroArch address.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

class QSettings;

namespace orlen2 {

// In "Orlen 2 Editor.ini" beside the program when this marker file is there
// (the portable copy), else where the system keeps a user's settings.
inline constexpr const char* kPortableMarker = "portable.txt";

// The program's settings; what is set is written out when the object goes.
std::unique_ptr<QSettings> ProgramSettings();

// Where the earlier versions of states are kept: a "History" folder beside
// the portable copy, else this user's (HistoryStore::UsersFolder).
std::optional<std::filesystem::path> HistoryFolder();

} // namespace orlen2
