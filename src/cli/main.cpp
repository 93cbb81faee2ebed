// orlen2-state: shows and changes the values of Orlen 2 save states from the
// command line.
//
// The tool goes through the same load and save procedures as the editor
// window, with a field set of its own in place of the window: `set` saves
// the values named on the command line, and only those, with every check
// the editor's Save makes (all values checked before anything is written,
// a state either saved whole or left as it was).
#include "formats/format.h"
#include "formats/units.h"
#include "platform/conversions.h"
#include "platform/failure.h"
#include "state/field_map.h"
#include "state/field_set.h"
#include "orlen2_version.h"
#include "state/process.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "cli/windows_console.h"
#endif

namespace {

using namespace orlen2;

constexpr std::string_view kProgram = "orlen2-state";
constexpr std::string_view kVersion = ORLEN2_VERSION;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // a file could not be read or changed, or the output not written
constexpr int kExitUsage = 2;  // nothing was read or written

// "/?" asks for the help on Windows, as it does of every Windows tool;
// elsewhere it is a path.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The highest value `set` accepts for a field: the editor's maximum, or,
// for a field without one (lives), the most its text box can hold.
constexpr int Highest(NumericField field) {
  const MapEntry& entry = EntryOf(field);
  if (entry.maximum >= 0) return entry.maximum;
  int highest = 1;
  for (int i = 0; i < entry.lengthLimit; ++i) highest *= 10;
  return highest - 1;
}

// Every accepted value must become its byte unchanged on save.
constexpr bool AllFitInAByte() {
  for (const NumericField field : kNumericFields)
    if (Highest(field) < 0 || Highest(field) > 255) return false;
  return true;
}
static_assert(AllFitInAByte(), "a value set accepts would not fit in its byte");

// Whether it was done; if not, says why on standard error.
bool Done(const Result& result) {
  if (result) return true;
  std::cerr << result.failure().Line(kProgram);
  if (result.failure().unguarded)
    std::cerr << ". Make sure no emulator saves to it meanwhile, then run this again with --force";
  std::cerr << '\n';
  return false;
}

// No pointer to show busy on a terminal.
class NoBusyIndicator : public BusyIndicator {
public:
  void SetBusy(bool) override {}
};

// ---------------------------------------------------------------------------
// The command line

enum class Command { Show, Set, Restore, History, Undo };

struct Request {
  Command command = Command::Show;
  std::vector<std::string> files;
  std::optional<LiveAddress> live; // --retroarch: the running game in place of files
  bool json = false;
  std::array<std::optional<int>, kNumericFieldCount> values; // by NumericField
  bool spells = false;
  bool items = false;
  bool thrust = false;
  bool force = false;     // write where nothing keeps an emulator out meanwhile; undo over an emulator's save
  bool noHistory = false; // keep no earlier version
  bool clear = false;     // history: forget the file's versions
  std::optional<int> to;  // undo: the version to bring back
};

struct UsageError {
  std::string message;
};

// A plain decimal number from 0 to `highest`: digits only, no sign, no
// blank, nothing after. Leading zeros are fine ("007" is 7).
std::optional<int> ParseValue(std::string_view text, int highest) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > highest) return std::nullopt; // stops long inputs before they overflow
  }
  return value;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The commands on one state's history.
bool OnOneState(Command command) { return command == Command::History || command == Command::Undo; }

// Takes `--name` or `--name=value` apart; for a value option without "=",
// the value is the next argument.
Request ParseArguments(const std::vector<std::string>& args) {
  Request request;
  if (args.empty()) throw UsageError{"no command given"};
  if (args[0] == "show") {
    request.command = Command::Show;
  } else if (args[0] == "set") {
    request.command = Command::Set;
  } else if (args[0] == "restore") {
    request.command = Command::Restore;
  } else if (args[0] == "history") {
    request.command = Command::History;
  } else if (args[0] == "undo") {
    request.command = Command::Undo;
  } else {
    throw UsageError{"unknown command " + Quoted(args[0])};
  }

  bool optionsEnded = false;
  bool anyChange = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is a file name like any other; this tool reads no standard input.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty()) throw UsageError{"a file name is empty"};
      request.files.push_back(arg);
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) throw UsageError{"unknown option " + Quoted(arg)};
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const std::optional<std::string> inlineValue =
        equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
    const std::string shown = "--" + name;

    if (request.command != Command::Restore && !OnOneState(request.command) && name == "retroarch") {
      if (request.live) throw UsageError{shown + " is given twice"};
      if (inlineValue && inlineValue->empty())
        throw UsageError{shown + "= takes HOST:PORT; for this machine, 127.0.0.1:55355, leave out the \"=\""};
      request.live = inlineValue ? ParseLiveAddress(*inlineValue) : LiveAddress{};
      if (!request.live)
        throw UsageError{shown +
                         " takes HOST:PORT, an IP address (or localhost) and a port such as 127.0.0.1:55355 "
                         "or [::1]:55355, not " +
                         Quoted(*inlineValue)};
      continue;
    }

    if (request.command == Command::Undo && name == "to") {
      if (request.to) throw UsageError{shown + " is given twice"};
      std::string text;
      if (inlineValue) {
        text = *inlineValue;
      } else if (i + 1 < args.size()) {
        text = args[++i];
      } else {
        throw UsageError{shown + " needs a version number"};
      }
      request.to = ParseValue(text, 1000000);
      if (!request.to || *request.to < 1)
        throw UsageError{shown + " takes a version number that history lists (1, 2, ...), not " + Quoted(text)};
      continue;
    }

    bool* flag = nullptr;
    if ((request.command == Command::Show || request.command == Command::History) && name == "json")
      flag = &request.json;
    if (request.command == Command::History && name == "clear") flag = &request.clear;
    if ((request.command == Command::Set || request.command == Command::Restore) && name == "no-history")
      flag = &request.noHistory;
    if (request.command == Command::Set && name == EntryOf(Toggle::Spells).option) flag = &request.spells;
    if (request.command == Command::Set && name == EntryOf(Toggle::Items).option) flag = &request.items;
    if (request.command == Command::Set && name == ThrustEntry().option) flag = &request.thrust;
    if (request.command != Command::Show && request.command != Command::History && name == "force")
      flag = &request.force;
    if (flag) {
      if (inlineValue) throw UsageError{shown + " takes no value"};
      if (*flag) throw UsageError{shown + " is given twice"};
      *flag = true;
      anyChange |= flag == &request.spells || flag == &request.items || flag == &request.thrust;
      continue;
    }

    if (request.command != Command::Show && name == "json")
      throw UsageError{shown + " is an option of show and history; " + args[0] + " prints nothing"};
    std::size_t index = kNumericFieldCount;
    if (request.command == Command::Set)
      for (const NumericField field : kNumericFields)
        if (EntryOf(field).option == name) index = static_cast<std::size_t>(field);
    if (index == kNumericFieldCount) throw UsageError{"unknown option " + Quoted(shown)};
    if (request.values[index]) throw UsageError{shown + " is given twice"};
    std::string text;
    if (inlineValue) {
      text = *inlineValue;
    } else if (i + 1 < args.size()) {
      text = args[++i];
    } else {
      throw UsageError{shown + " needs a value"};
    }
    const int highest = Highest(kNumericFields[index]);
    request.values[index] = ParseValue(text, highest);
    if (!request.values[index])
      throw UsageError{shown + " takes a whole number from 0 to " + std::to_string(highest) + ", not " + Quoted(text)};
    anyChange = true;
  }

  if (request.live && !request.files.empty())
    throw UsageError{"--retroarch takes the place of files; none may be given"};
  if (request.files.empty() && !request.live) throw UsageError{"no file given"};
  if (OnOneState(request.command) && request.files.size() > 1) throw UsageError{args[0] + " takes one file"};
  if (request.clear && request.json) throw UsageError{"--clear prints nothing; leave out --json"};
  if (request.command == Command::Set && !anyChange) throw UsageError{"set needs at least one value to write"};
  return request;
}

// The list of formats the help gives: each format's own lines, in the
// order of recognition.
std::string FormatLines() {
  std::string lines;
  for (const StateFormat* format : AllFormats()) lines += format->Descriptor().help;
  return lines;
}

// The emulators whose states are refused by name, as lines of the help:
// "  puNES, ares, ... and MAME.", wrapped within 78 columns.
std::string RefusedLines() {
  const std::vector<std::string_view> names = RefusedEmulators();
  std::string lines, line = " ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string word = std::string(names[i]) + (i + 1 == names.size()   ? "."
                                                      : i + 2 == names.size() ? " and"
                                                                              : ",");
    if (line.size() + 1 + word.size() > 78) {
      lines += line + '\n';
      line = " ";
    }
    line += ' ' + word;
  }
  return lines + line + '\n';
}

std::string HelpText() {
  std::string text = R"(Usage: orlen2-state show [--json] FILE...
       orlen2-state set FILE... OPTION...
       orlen2-state show [--json] --retroarch[=HOST:PORT]
       orlen2-state set --retroarch[=HOST:PORT] OPTION...
       orlen2-state restore [--force] FILE...
       orlen2-state history [--json | --clear] FILE
       orlen2-state undo [--to N] [--force] FILE
       orlen2-state --help | --version

Shows and changes the values kept in Orlen 2 save states, the same ones the
editor window shows. The values are bytes of the NES's CPU RAM, which every
emulator keeps in its states; the format is recognised by the file's
content, and by its name only for Nesticle, whose states have no header:
@FORMATS@A file that starts like one of these but cannot be read, a state of another
core or console, a game image, program, document, picture, archive or text,
or a state or movie of another NES emulator is refused, saying what it is; a
refused file is not changed. The other NES emulators:
@REFUSED@
show  prints each FILE's format and eight values, and whether the
      all-spells run (@SPELLS@), the all-items run (@ITEMS@)
      and the Thrust marker (@THRUST@) are set: a run is set when all its
      eight bytes are @RUN_BYTE@, the marker when it holds @THRUST_BYTE@. A run or marker past
      the end of a short Nesticle file is not set ("no"). The $ numbers
      are CPU RAM addresses; a Nesticle state keeps $0000 at offset
      @NESTICLE_RAM@, so lives (@LIVES@) are the byte at @LIVES_IN_NESTICLE@. With several
      files a line "==> FILE <==" comes before each file's values.
  --json  print one JSON array instead, an object per file readable, with
          the keys "file" and "format" (strings, "format" as shown above);
          "emulator" ("nesticle", "fceux", "retroarch", "nestopia",
          "mednafen", "mesen2", "virtuanes", "nintendulator",
          "libretro-core" or "mesen-0.9"), "core" for a libretro core's
          state ("nestopia", "fceumm", "quicknes" or "mesen") and
          "variant" ("compressed", "uncompressed", "gzip", "bare", "live",
          or "" for a format of one form): strings a script can compare;
          "lives", "life", "magic", "sword_level", "life_level",
          "magic_level", "life_potions", "magic_containers" (numbers),
          "all_spells", "all_items" and
          "thrust" (true/false); and "interrupted_save", the copy's
          name, while an interrupted save's copy waits (see restore).
          Bytes of a file name that are not UTF-8 appear as U+FFFD.

set   writes the given values into each FILE; every other byte stays as
      it was, even a value out of the editor's range (such as 12 lives)
      when its option is not given. Options may come before or after the
      file names, as --lives N or --lives=N:
)";
  const auto option = [&text](std::string_view name, std::string_view what) {
    std::string line = "  --" + std::string(name);
    line.resize(24, ' ');
    text += line + std::string(what) + '\n';
  };
  for (const NumericField field : kNumericFields)
    option(std::string(EntryOf(field).option) + " N", "0 to " + std::to_string(Highest(field)));
  option(EntryOf(Toggle::Spells).option, "set the all-spells run");
  option(EntryOf(Toggle::Items).option, "set the all-items run");
  option(ThrustEntry().option, "set the Thrust marker");
  text += R"(      N is a plain decimal number: digits only, no sign, never clamped.
      Every value is checked before anything is written. A Nesticle file
      shorter than @NESTICLE_SHORTEST@ bytes, or too short for a run or the marker asked
      for, is left alone, and so is a file that looks like a known format
      but cannot be read, and a game image, archive or picture. A state
      kept plainly in its file is changed with one write (when the bytes
      lie within one disk sector); any other is written whole to a new file
      that then replaces the old one, keeping its owner, group, permissions,
      user attributes and ACL. A file with other hard links, or one whose
      owner a new file could not keep, is rewritten in place instead, behind
      a copy of its old contents (.FILE.orlen2.bak beside it) that is
      deleted once the save is done. A save is complete or not made at all.

--retroarch[=HOST:PORT]
      show or set the values of the game running in RetroArch right now,
      through its network commands (Settings > Network > Network Commands
      on; port 55355 unless changed), in place of files. HOST is an IP
      address (IPv6 with brackets, as [::1]:55355, or without) or
      localhost; no other name is looked up. The default is this
      machine, 127.0.0.1:55355. The commands
      carry no password: name another machine only on a network you trust.
      The Format line reads: RetroArch (live, GAME). RetroArch must run an
      NES game. set writes only the bytes that differ, reads them back and
      fails, naming them, should any not have taken; the game may still
      change a value on its next frame, and there is no undo.

restore  puts back the old state a save interrupted by a crash or kill
      left in that copy, then deletes the copy; only into a file the
      interrupted save tore (every byte old or new, some of each). A file
      the save left whole (all old or all new) keeps its state, and the
      copy is deleted. A file changed since (through another of its names,
      or by another program) is never overwritten: the copy's old state is
      kept as a file of its own, NAME-kept.EXT, and the status is 1. While
      a copy is there, show warns of it and set changes nothing; to keep
      the file as it is instead, delete the copy.

Every set, restore and undo first keeps the state as it was in a history
in this user's data, never beside the state:
  on Linux    ~/.local/state/orlen2-editor/history (or under $XDG_STATE_HOME)
  on Windows  %LOCALAPPDATA%\Orlen 2 Editor\History
up to @PER_STATE@ versions of each state and @TOTAL@ MiB in all, the oldest going
first. Should no version be kept (a full disk, say), the save goes on and
says so.
  --no-history  (set, restore) keeps no version: that save cannot be taken
      back.

history  lists FILE's earlier versions, newest first: the version number,
      when it was saved over and by which program, and the values that
      differ from the state as it is now ("Lives 3 -> 9"). A damaged
      version is listed as damaged and never written back.
  --json  one JSON array, an object per version with "version", "saved"
          (UTC), "by", "damaged", the values as show gives them and
          "differs" (strings).
  --clear  forgets FILE's earlier versions.

undo  goes back one save: writes the state before FILE's last save back
      into it, with every guarantee of a save, after keeping the state it
      replaces as version 1. Two undos in a row go back two saves; the
      versions they replaced stay in the history.
  --to N  brings back version N as history lists it (so --to 1 takes the
      last undo back).
  --force  also writes over a save another program (an emulator) made
      after ours; without it undo refuses such a file, and changes nothing.

  --force  on a network or shared drive (NFS, SMB, a FUSE mount such as
      a synced folder) or for another user's file, this program cannot
      keep an emulator from saving into the file while it writes, so set,
      restore and undo write nothing there and say so. With --force they write
      all the same: set changes only the values' own bytes, in place,
      where the state is kept plainly in its file. Make sure no emulator
      saves to the file meanwhile.

  --    ends the options: every later argument is a file name.

Examples:
  orlen2-state show orlen2.st0
  orlen2-state show --json orlen2.st0 orlen2.st1
  orlen2-state set orlen2.st0 --lives 9 --sword 8 --all-spells --thrust
  orlen2-state history orlen2.st0
  orlen2-state undo orlen2.st0

Exit status: 0 when every file was done, 1 when a file could not be read
or changed (the others are still done, and the reason is on standard
error), 2 for a usage error (nothing was read or written).
)";
  // The addresses as the field map has them.
  const auto ram = [](std::uint64_t address) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "$%04llX", static_cast<unsigned long long>(address));
    return std::string(shown);
  };
  const auto offset = [](std::uint64_t at) {
    char shown[24];
    std::snprintf(shown, sizeof shown, "0x%04llX", static_cast<unsigned long long>(at));
    return std::string(shown);
  };
  const auto span = [&ram](const MapEntry& entry) {
    return ram(entry.address) + " to " + ram(entry.address + entry.width - 1u);
  };
  const std::uint64_t lives = EntryOf(NumericField::Lives).address;
  const std::pair<std::string_view, std::string> facts[] = {
      {"@SPELLS@", span(EntryOf(Toggle::Spells))},
      {"@ITEMS@", span(EntryOf(Toggle::Items))},
      {"@THRUST@", ram(ThrustEntry().address)},
      {"@RUN_BYTE@", std::to_string(kRunByte)},
      {"@THRUST_BYTE@", std::to_string(kThrustByte)},
      {"@NESTICLE_RAM@", offset(kNesticleRamOffset)},
      {"@LIVES@", ram(lives)},
      {"@LIVES_IN_NESTICLE@", offset(kNesticleRamOffset + lives)},
      {"@NESTICLE_SHORTEST@", std::to_string(kNesticleRamOffset + kLastLoadAddress + 1)},
      {"@FORMATS@", FormatLines()},
      {"@REFUSED@", RefusedLines()},
      {"@PER_STATE@", std::to_string(HistoryLimits().perState)},
      {"@TOTAL@", std::to_string(HistoryLimits().total >> 20)},
  };
  for (const auto& [mark, value] : facts)
    if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

// A copy of the old state an interrupted save left: the copy of a save
// that finished or never started is deleted quietly; of a torn file or one
// changed since, a warning. Returns the copy's name when one is left.
std::optional<std::string> WarnOfInterruptedSave(Process& process, const std::string& fileName) {
  std::optional<CopyQuestion> left;
  if (!process.CheckInterruptedSave(fileName, &left) || !left) return std::nullopt; // the read says why
  if (left->verdict == CopyVerdict::Torn) {
    const bool keepFileOffered = left->Offers(CopyChoice::KeepFile);
    std::cerr << kProgram << ": " << fileName
              << ": a save of this file was interrupted part-way; its old state is kept whole in " << Quoted(left->copy)
              << ". \"" << kProgram << " restore\" puts it back"
              << (keepFileOffered
                      ? "; deleting the copy keeps the file as it is\n"
                      : "; the file does not read as it is, so the copy is the only whole state: keep it\n");
  } else {
    std::cerr << kProgram << ": " << fileName
              << ": a save of this file was interrupted, and the file was changed since;"
              << " the old state is kept in " << Quoted(left->copy) << ". \"" << kProgram
              << " restore\" keeps it as a file of its own; deleting the copy keeps the file as it is\n";
  }
  return left->copy;
}

// restore, as the core decides it; this only says what was done.
bool Restore(Process& process, const std::string& fileName) {
  Restored done = Restored::PutBack;
  std::string kept;
  if (!Done(process.RestoreInterruptedSave(fileName, &done, &kept))) return false;
  switch (done) {
  case Restored::CopyDeleted:
    std::cerr << kProgram << ": " << fileName
              << ": the interrupted save had finished, or never started: the file is whole, and its copy was "
                 "deleted\n";
    return true;
  case Restored::PutBack: return true;
  case Restored::KeptApart:
    std::cerr << kProgram << ": " << fileName
              << ": the file was changed after the interrupted save (through another of its names, or by another "
                 "program), so the copy was not put back over it. Its old state is kept as "
              << Quoted(kept) << '\n';
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// show

struct Report {
  std::string file;
  StateKind kind;
  std::array<int, kNumericFieldCount> values{}; // by NumericField
  bool spells = false;
  bool items = false;
  bool thrust = false;
  std::optional<std::string> interruptedSave; // the copy an interrupted save left
};

Report ReportOf(const std::string& name, const StateSnapshot& state) {
  Report report;
  report.file = name;
  report.kind = state.kind;
  for (const NumericField field : kNumericFields)
    report.values[static_cast<std::size_t>(field)] = state.At(EntryOf(field).address);
  report.spells = state.Holds(EntryOf(Toggle::Spells));
  report.items = state.Holds(EntryOf(Toggle::Items));
  report.thrust = state.Holds(ThrustEntry());
  return report;
}

std::optional<Report> Read(Process& process, const std::string& fileName) {
  StateSnapshot state;
  if (!Done(process.ReadSnapshot(fileName, &state))) return std::nullopt;
  return ReportOf(fileName, state);
}

// The game running in RetroArch; "file" names its address.
std::optional<Report> ReadLive(Process& process, const LiveAddress& address) {
  RetroArchLink link(address);
  StateSnapshot state;
  if (!Done(process.ReadLive(link, &state))) return std::nullopt;
  return ReportOf(address.Text(), state);
}

constexpr std::size_t kLabelWidth = 23; // "# of Magic Containers:" and a blank

void PrintText(const Report& report, bool withHeader, bool first) {
  if (withHeader) std::cout << (first ? "" : "\n") << "==> " << report.file << " <==\n";
  const auto line = [](std::string_view label, const std::string& value) {
    std::string text(label);
    text.resize(std::max(kLabelWidth, text.size() + 1), ' ');
    std::cout << text << value << '\n';
  };
  line("Format:", report.kind.Text());
  for (const NumericField field : kNumericFields)
    line(EntryOf(field).label, NumberText(report.values[static_cast<std::size_t>(field)]));
  line("All spells:", report.spells ? "yes" : "no");
  line("All items:", report.items ? "yes" : "no");
  line(std::string(ThrustEntry().label) + ":", report.thrust ? "yes" : "no");
}

// One report as a JSON object, its keys in the order shown.
nlohmann::ordered_json JsonOf(const Report& report) {
  nlohmann::ordered_json object;
  object["file"] = report.file;
  object["format"] = report.kind.Text();
  object["emulator"] = report.kind.id;
  if (!report.kind.core.empty()) object["core"] = report.kind.core;
  object["variant"] = report.kind.variant;
  for (const NumericField field : kNumericFields)
    object[std::string(EntryOf(field).key)] = report.values[static_cast<std::size_t>(field)];
  object[std::string(EntryOf(Toggle::Spells).key)] = report.spells;
  object[std::string(EntryOf(Toggle::Items).key)] = report.items;
  object[std::string(ThrustEntry().key)] = report.thrust;
  if (report.interruptedSave) object["interrupted_save"] = *report.interruptedSave;
  return object;
}

// An object a line, as "key": value pairs after one another. Each byte of
// a file name that is not part of well-formed UTF-8 becomes U+FFFD, so the
// output is valid UTF-8 whatever the name holds.
void PrintJson(const Report& report, bool first) {
  const nlohmann::ordered_json object = JsonOf(report);
  std::string line;
  for (const auto& item : object.items()) {
    line += line.empty() ? "{" : ", ";
    line += nlohmann::json(item.key()).dump() + ": " +
            item.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::cout << (first ? "\n  " : ",\n  ") << line << '}';
}

bool Show(const Request& request, Process& process) {
  bool allDone = true;
  bool first = true;
  if (request.json) std::cout << '[';
  if (request.live) {
    const std::optional<Report> report = ReadLive(process, *request.live);
    if (!report) {
      if (request.json) std::cout << "]\n";
      return false;
    }
    if (request.json) {
      PrintJson(*report, true);
      std::cout << "\n]\n";
    } else {
      PrintText(*report, false, true);
    }
    return true;
  }
  for (const std::string& fileName : request.files) {
    const std::optional<std::string> copy = WarnOfInterruptedSave(process, fileName);
    std::optional<Report> report = Read(process, fileName);
    if (!report) {
      allDone = false;
      continue;
    }
    report->interruptedSave = copy;
    if (request.json) {
      PrintJson(*report, first);
    } else {
      PrintText(*report, request.files.size() > 1, first);
    }
    first = false;
  }
  if (request.json) std::cout << (first ? "]\n" : "\n]\n");
  return allDone;
}

// ---------------------------------------------------------------------------
// set

// Writes into `fileName`, or into the running game when there is none.
bool Set(const Request& request, Process& process, const std::string& fileName) {
  // Only the given values go into the field set and the selection, so the
  // save writes their bytes (and the runs and marker asked for) and no other.
  TextFieldSet fields;
  FieldSelection selected;
  for (const NumericField field : kNumericFields) {
    const std::optional<int>& value = request.values[static_cast<std::size_t>(field)];
    if (!value) continue;
    fields.SetFieldText(field, NumberText(*value));
    selected.set(static_cast<std::size_t>(field));
  }
  // Save looks only at the captions' last three characters: "ON " or not.
  fields.spells = request.spells ? "ON " : "OFF";
  fields.items = request.items ? "ON " : "OFF";
  fields.thrust = request.thrust ? 1 : 0;
  if (request.live) {
    RetroArchLink link(*request.live);
    return Done(process.SaveLive(fields, link, selected));
  }
  return Done(process.SaveState(fields, fileName, selected));
}

// ---------------------------------------------------------------------------
// history and undo

// When a version was kept: in this machine's time for a reader
// ("2026-12-15 11:47:44"), or as JSON gives times ("2026-12-15T11:47:44Z").
std::string TimeText(std::int64_t ns, bool forJson) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm when{};
#ifdef _WIN32
  if (forJson)
    gmtime_s(&when, &seconds);
  else
    localtime_s(&when, &seconds);
#else
  if (forJson)
    gmtime_r(&seconds, &when);
  else
    localtime_r(&seconds, &when);
#endif
  char text[32];
  std::strftime(text, sizeof text, forJson ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &when);
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

bool ShowHistory(const Request& request, Process& process) {
  const std::string& fileName = request.files.front();
  if (request.clear) return Done(process.ClearHistory(fileName));
  std::vector<Version> versions;
  StateValues now;
  if (!Done(process.History(fileName, &versions, &now))) return false;
  if (request.json) {
    std::cout << '[';
    bool first = true;
    for (const Version& version : versions) {
      nlohmann::ordered_json object;
      object["version"] = version.number;
      object["saved"] = TimeText(version.entry.savedNs, true);
      object["by"] = version.entry.by;
      object["damaged"] = version.entry.damaged;
      if (!version.entry.damaged) {
        for (const NumericField field : kNumericFields)
          object[std::string(EntryOf(field).key)] = version.values.numbers[static_cast<std::size_t>(field)];
        object[std::string(EntryOf(Toggle::Spells).key)] = version.values.spells;
        object[std::string(EntryOf(Toggle::Items).key)] = version.values.items;
        object[std::string(ThrustEntry().key)] = version.values.thrust;
        object["differs"] = Differences(version.values, now);
      }
      std::cout << (first ? "\n  " : ",\n  ") << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      first = false;
    }
    std::cout << (first ? "]\n" : "\n]\n");
    return true;
  }
  if (versions.empty()) {
    std::cout << "No earlier version of " << fileName << " is kept.\n";
    return true;
  }
  for (const Version& version : versions) {
    std::string line = std::to_string(version.number);
    line.resize(std::max<std::size_t>(4, line.size() + 1), ' ');
    line += TimeText(version.entry.savedNs, false) + "  saved over by " + SaverWords(version.entry.by) + ": ";
    if (version.entry.damaged) {
      line += "damaged, cannot be brought back";
    } else {
      const std::vector<std::string> differs = Differences(version.values, now);
      line += differs.empty() ? "the same values as now" : Joined(differs);
    }
    std::cout << line << '\n';
  }
  return true;
}

bool Undo(const Request& request, Process& process) {
  const std::string& fileName = request.files.front();
  bool changed = false;
  Version brought;
  const Result result = process.UndoSave(fileName, request.to, request.force, &changed, &brought);
  if (!result) {
    std::cerr << result.failure().Line(kProgram);
    if (changed)
      std::cerr << ". To bring the earlier version back all the same, run this again with --force; \"" << kProgram
                << " history\" lists the versions";
    else if (result.failure().unguarded)
      std::cerr << ". Make sure no emulator saves to it meanwhile, then run this again with --force";
    std::cerr << '\n';
    return false;
  }
  std::cout << fileName << ": brought back version " << brought.number << " (the state saved over by "
            << SaverWords(brought.entry.by) << " on " << TimeText(brought.entry.savedNs, false)
            << "); the state it replaced is kept as version 1, so this can be undone too\n";
  return true;
}

int Run(const std::vector<std::string>& args) {
  // --help and --version win wherever they stand before a "--".
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || (kWindows && arg == "/?")) {
      std::cout << HelpText();
      return std::cout.flush() ? kExitOk : kExitFailed;
    }
    if (arg == "--version") {
      std::cout << kVersion << '\n';
      return std::cout.flush() ? kExitOk : kExitFailed;
    }
  }

  Request request;
  try {
    request = ParseArguments(args);
  } catch (const UsageError& error) {
    std::cerr << kProgram << ": " << error.message << "\nTry \"" << kProgram << " --help\".\n";
    return kExitUsage;
  }

  NoBusyIndicator busy;
  Process process(busy);
  std::optional<HistoryStore> history;
  if (const std::optional<std::filesystem::path> folder = HistoryStore::UsersFolder()) history.emplace(*folder);
  process.KeepHistory(history ? &*history : nullptr, std::string(kProgram), !request.noHistory);
  if (request.force)
    for (const std::string& fileName : request.files) process.AllowUnguardedSave(fileName);
  bool allDone = true;
  if (request.command == Command::Show) {
    allDone = Show(request, process);
  } else if (request.command == Command::Set) {
    if (request.live) allDone = Set(request, process, {});
    for (const std::string& fileName : request.files) allDone &= Set(request, process, fileName);
  } else if (request.command == Command::Restore) {
    for (const std::string& fileName : request.files) allDone &= Restore(process, fileName);
  } else if (request.command == Command::History) {
    allDone = ShowHistory(request, process);
  } else {
    allDone = Undo(request, process);
  }
  for (const Notice& notice : process.TakeNotices())
    std::cerr << kProgram << ": " << notice.file << ": " << notice.text << '\n';
  if (!std::cout.flush()) {
    std::cerr << kProgram << ": could not write the output\n";
    return kExitFailed;
  }
  return allDone ? kExitOk : kExitFailed;
}

} // namespace

#ifdef _WIN32
// Windows: the command line comes as UTF-16 and is turned into UTF-8 once
// (the file layer takes UTF-8 names); text for a console goes out as typed.
int wmain(int argc, wchar_t** argv) {
  const orlen2::ConsoleStream out(std::cout, orlen2::StandardStream::Output);
  const orlen2::ConsoleStream err(std::cerr, orlen2::StandardStream::Error);
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(orlen2::Utf8(argv[i]));
    return Run(args);
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": " << error.what() << '\n';
    return kExitFailed;
  }
}
#else
int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    // Out of memory and the like: say so rather than abort without a word.
    std::cerr << kProgram << ": " << error.what() << '\n';
    return kExitFailed;
  }
}
#endif
