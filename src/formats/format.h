// Where a save state keeps the NES's 2 KiB of CPU RAM.
//
// Every emulator keeps CPU RAM ($0000-$07FF) in its states; only the
// container differs. Each format is one unit behind StateFormat: it bids on
// a file from its first bytes, walks the file's own structure to the RAM,
// and, for formats that are not edited in place, builds the whole file
// again around changed RAM. Units see bytes and the file's name only: the
// file layer does all reading and writing. Only Nesticle, whose states have
// no header, goes by the name.
#pragma once

#include "formats/state_kind.h"
#include "platform/binary_file.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlen2 {

inline constexpr std::size_t kCpuRamSize = 0x800;

// A file that looks like a format we know but that we cannot read, or a
// kind of state we do not edit. The text is the reason alone: what became
// of the file is for the procedure that met it to add.
class FormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where a file's CPU RAM lies.
struct Located {
  StateKind kind;                        // {"fceux", "FCEUX", "compressed"}, {"nesticle", "Nesticle"}
  bool inPlace = true;                   // RAM is a plain byte range of the file
  std::uint64_t ramOffset = 0;           // offset of $0000: in the file, or in `decoded`
  std::uint64_t ramLength = kCpuRamSize; // RAM bytes present (a short Nesticle file ends early)
  Bytes decoded;                         // not in place: the decoded data the RAM lies in
};

// The signs of a format's state in what follows its header: enough to
// tell one whose header was overwritten (zeroed by a broken copy, say)
// from a Nesticle state, which has no header.
using AfterHeader = bool (*)(const Bytes& head, std::uint64_t size);

// A format's file type on the Linux desktop (shared-mime-info).
struct DesktopType {
  std::string_view type;               // "application/x-fceux-savestate"; empty: none
  std::string_view comment;            // "FCEUX save state"
  std::vector<std::string_view> magic; // the bytes its states start with, as its bid looks for them
  bool byName;                         // its extensions name it too (".state" is too common a name to claim)
};

// A folder where an emulator keeps its states on a player's computer, for
// the Open dialog's places (the editor's emulator_folders.cpp looks for
// them) and the documents that name them.
struct StatesFolder {
  enum class Under {
    Home,      // ~/path
    Config,    // $XDG_CONFIG_HOME/path, else ~/.config/path
    Data,      // $XDG_DATA_HOME/path, else ~/.local/share/path
    Variable,  // $variable/path where the variable is set, else ~/fallback/path where there is a fallback
    Documents, // the user's Documents folder/path
    Program,   // path inside each folder whose name starts with `variable`, where players put programs
  };
  Under under;
  std::string_view path;     // with forward slashes
  std::string_view variable; // Variable: its name; Program: how the program's folder is named at its start
  std::string_view fallback; // Variable: the folder under home where it is not set; empty: none
  bool byCore;               // RetroArch's "sort save states by core": a folder for each core inside too
};
inline StatesFolder InHome(std::string_view path, bool byCore = false) {
  return {StatesFolder::Under::Home, path, {}, {}, byCore};
}
inline StatesFolder InConfig(std::string_view path, bool byCore = false) {
  return {StatesFolder::Under::Config, path, {}, {}, byCore};
}
inline StatesFolder InData(std::string_view path) { return {StatesFolder::Under::Data, path, {}, {}, false}; }
inline StatesFolder InVariable(std::string_view variable, std::string_view path, std::string_view fallback = {}) {
  return {StatesFolder::Under::Variable, path, variable, fallback, false};
}
inline StatesFolder InDocuments(std::string_view path) { return {StatesFolder::Under::Documents, path, {}, {}, false}; }
inline StatesFolder BesideProgram(std::string_view program, std::string_view path) {
  return {StatesFolder::Under::Program, path, program, {}, false};
}

// What the program says of a format, all in one place, kept by its unit.
// The Open dialog's filters, the installer's "Open with" list, the
// desktop's file types (packaging/desktop_types.cpp), the tool's help and
// the refusal of an overwritten header are made from the descriptors.
struct FormatDescriptor {
  std::string_view name;                    // as the program shows it: "FCEUX"
  std::string_view what;                    // one of its states whose header is overwritten, as the refusal
                                            // names it: "an FCEUX"; empty for a format with no header
  std::string_view filterName;              // its line in the Open dialog: "FCEUX Save States"; empty: none
  std::vector<std::string> extensions;      // every extension its emulator writes, with the dot: ".fc0", ".state.auto"
  std::string_view filterPatterns;          // the dialog's patterns, when they are not "*" + each extension
  std::string_view help;                    // its lines in the tool's list of formats
  std::vector<AfterHeader> afterHeader;     // the signs of its states after their header
  std::vector<StatesFolder> linuxFolders;   // where its emulator keeps its states on Linux
  std::vector<StatesFolder> windowsFolders; // and on Windows
  DesktopType desktop;                      // its file type on the Linux desktop, if it has one
};

class StateFormat {
public:
  virtual ~StateFormat() = default;
  virtual const FormatDescriptor& Descriptor() const = 0;
  std::string_view Name() const { return Descriptor().name; }
  // Bits of evidence that the file is of this format, judged from its first
  // bytes (at least kHeadLength of them, when the file has that many), its
  // size and its name (or path); 0 when it is not.
  virtual int Bid(const Bytes& head, std::uint64_t fileSize, std::string_view fileName) const = 0;
  // Whether Locate needs the whole file, or only its size.
  virtual bool NeedsWholeFile() const { return true; }
  // Walks the file to its CPU RAM. Throws FormatError when the file is
  // damaged or of a kind this program does not edit.
  virtual Located Locate(const Bytes& file, std::uint64_t fileSize) const = 0;
  // For formats not edited in place: the whole file again, with `decoded`
  // (the data Locate returned, changed) encoded the way the file had it.
  virtual Bytes Encode(const Bytes& file, const Bytes& decoded) const;
};

// Enough to tell text from a state by its first kilobytes, a tar archive by
// its header, a state whose own header was overwritten by what follows it,
// and a SNES game image or a disc image by the header they keep 32 or 64 KiB
// in (behind a copier's 512-byte header, for the SNES).
inline constexpr std::size_t kHeadLength = 0x10000 + 0x200;

// The format that bids highest for the file `fileName` (its path, or its
// name alone). Nesticle states have no header: Nesticle bids the least, and
// only for a file named as Nesticle names its states that shows a state's
// signs, so it wins only when no other format claims the file. A file that
// no format claims goes to the unit that refuses what is no state.
const StateFormat& Recognise(const Bytes& head, std::uint64_t fileSize, std::string_view fileName);

// Every format, in the order the help text lists them.
const std::vector<const StateFormat*>& AllFormats();

// The message for a file that starts like `what` but cannot be read.
FormatError Damaged(std::string_view what, const std::string& detail);

} // namespace orlen2
