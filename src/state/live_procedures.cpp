// The procedures on a game running in RetroArch: its values read, and
// written through its network commands.
#include "state/procedure_steps.h"
#include "state/process.h"

#include <cstdio>
#include <vector>

namespace orlen2 {

using steps::Caught;
using steps::PlanSave;
using steps::ShowValues;
using steps::Write;

namespace {

// What a failure of the link names in place of a file.
std::string LiveName(const RetroArchLink& link) { return "RetroArch at " + link.Address().Text(); }

StateKind LiveKind(const LiveStatus& status) { return {"retroarch", "RetroArch", "live", status.content}; }

// The running game's status, once it is known to be an NES game.
LiveStatus NesGame(RetroArchLink& link) {
  const LiveStatus status = link.Status();
  if (status.state != "PLAYING" && status.state != "PAUSED")
    throw LiveError("RetroArch runs no game (" + status.state + "); start Orlen 2 in it first");
  if (status.system != "nes")
    throw LiveError("RetroArch runs \"" + status.content + "\" on the system \"" + status.system +
                    "\", not an NES game; nothing was read or written");
  return status;
}

Bytes ReadWindow(RetroArchLink& link) { return link.ReadRam(kWindowFirst, kWindowEnd - kWindowFirst); }

// Writes each run of consecutive addresses among `writes` whose byte in
// `held` is not yet the one wanted, one command a run.
void WriteRuns(RetroArchLink& link, const Bytes& held, const std::vector<Write>& writes) {
  std::vector<bool> wanted(held.size(), false);
  Bytes bytes = held;
  for (const Write& write : writes) {
    const std::size_t at = write.address - kWindowFirst;
    if (held[at] != write.value) wanted[at] = true;
    bytes[at] = write.value;
  }
  for (std::size_t at = 0; at < wanted.size();) {
    if (!wanted[at]) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < wanted.size() && wanted[end]) ++end;
    link.WriteRam(
        static_cast<std::uint16_t>(kWindowFirst + at),
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    at = end;
  }
}

// The refusal of a game that is not the one whose values were `looked`
// ("read", "loaded"), whose checksum was `crcThen`, saying `then`.
LiveError OtherGame(const LiveStatus& now, bool sameName, const std::string& crcThen, const char* looked,
                    const std::string& then) {
  return LiveError("RetroArch now runs \"" + now.content + "\"" +
                   (sameName ? " (another game of that name: its checksum is " + now.crc + ", not " + crcThen + ")"
                             : std::string()) +
                   ", not the game whose values were " + looked + "; " + then);
}

// RetroArch may have been started again with another game since `first`
// was looked at: `now` is refused, saying `then`.
void CheckSameGame(const LiveStatus& now, const LiveStatus& first, const std::string& then) {
  if (now.content == first.content && now.crc == first.crc) return;
  throw OtherGame(now, now.content == first.content, first.crc, "read", then);
}

// The writes whose byte the game does not hold.
std::vector<Write> NotTaken(const Bytes& held, const std::vector<Write>& writes) {
  std::vector<Write> missing;
  for (const Write& write : writes)
    if (held[write.address - kWindowFirst] != write.value) missing.push_back(write);
  return missing;
}

} // namespace

Result Process::ReadLive(RetroArchLink& link, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  try {
    const LiveStatus status = NesGame(link);
    snapshot->window = ReadWindow(link);
    snapshot->kind = LiveKind(status);
    snapshot->inPlace = true;
    snapshot->ramOffset = 0;
    snapshot->stamp = {};
    snapshot->contents = 0;
    snapshot->checksum = status.crc;
  } catch (...) {
    return Caught("Could not read from", LiveName(link));
  }
  return {};
}

Result Process::LoadLive(EditorFieldSet& fields, RetroArchLink& link, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  StateSnapshot read;
  Result result = ReadLive(link, &read);
  if (result) ShowValues(fields, std::move(read), snapshot);
  return result;
}

Result Process::SaveLive(const EditorFieldSet& fields, RetroArchLink& link, FieldSelection selected,
                         const StateSnapshot* loaded, StateSnapshot* saved) {
  BusyScope busy(busy_);
  try {
    const std::vector<Write> writes = PlanSave(fields, selected);
    const LiveStatus status = NesGame(link);
    if (loaded && (loaded->kind != LiveKind(status) || loaded->checksum != status.crc))
      throw OtherGame(status, loaded->kind == LiveKind(status), loaded->checksum, "loaded",
                      "nothing was written. Connect again");
    Bytes held = ReadWindow(link);
    // Looked at again right before the writes and after them: RetroArch
    // may have started another game of the same name meanwhile.
    CheckSameGame(NesGame(link), status, "nothing was written. Connect again");
    const char* const check = "Check with \"orlen2-state show --retroarch\" or Connect again";
    // Once anything is sent, silence no longer means nothing was written.
    const auto sent = [check](const LiveError& error) {
      return LiveError(std::string("Some values may already be written (") + error.what() + "). " + check);
    };
    try {
      WriteRuns(link, held, writes);
    } catch (const LiveError& error) {
      throw sent(error);
    }
    const auto readBack = [&link] {
      try {
        return ReadWindow(link);
      } catch (const LiveError& error) {
        throw LiveError(std::string("The values were sent and may already be written, but reading them back "
                                    "failed (") +
                        error.what() + "). Check with \"orlen2-state show --retroarch\" or Connect again");
      }
    };
    // Datagrams may be lost: what did not take is written once more.
    held = readBack();
    if (!NotTaken(held, writes).empty()) {
      try {
        WriteRuns(link, held, writes);
      } catch (const LiveError& error) {
        throw sent(error);
      }
      held = readBack();
    }
    const std::vector<Write> missing = NotTaken(held, writes);
    if (!missing.empty()) {
      std::string which;
      for (const Write& write : missing) {
        char text[40];
        std::snprintf(text, sizeof text, "%s$%04X holds %u, not %u", which.empty() ? "" : ", ",
                      static_cast<unsigned>(write.address), static_cast<unsigned>(held[write.address - kWindowFirst]),
                      static_cast<unsigned>(write.value));
        which += text;
      }
      throw LiveError("Some values did not take (" + which +
                      "): the game may have changed them, or RetroArch did not write them");
    }
    LiveStatus now;
    try {
      now = NesGame(link);
    } catch (const LiveError& error) {
      throw sent(error);
    }
    CheckSameGame(now, status, std::string("the values may have been written into it. ") + check);
    if (saved) *saved = {LiveKind(status), true, 0, {}, std::move(held), status.crc};
  } catch (...) {
    return Caught("Could not write to", LiveName(link));
  }
  return {};
}

} // namespace orlen2
