// Talking to a running RetroArch over its network commands: UDP datagrams
// of text on the player's own machine (Settings > Network > Network
// Commands, port 55355 by default). The game's CPU RAM is read and written
// directly, with no save state in between:
//
//   GET_STATUS                 -> GET_STATUS PLAYING nes,Game name,crc32=1336741e
//   READ_CORE_RAM 0700 3       -> READ_CORE_RAM 700 5A 5B 58
//   WRITE_CORE_RAM 0700 07 08  (no answer)
//
// READ_CORE_RAM and WRITE_CORE_RAM address the core's system RAM, which
// every NES core gives as its 2 KiB of CPU RAM. The commands carry no
// password: anyone who can send datagrams to the port can use them, which
// is why only the player's own machine (loopback) is the default.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlen2 {

// Where RetroArch listens.
struct LiveAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 55355;
  // "127.0.0.1:55355", "[::1]:55355"
  std::string Text() const;
};

// "HOST:PORT", "HOST", ":PORT", "[IPv6]:PORT" or "[IPv6]", HOST being an
// IPv4 address, an IPv6 address or "localhost"; an IPv6 address may come
// without brackets too ("::1", "::1:55355"). The missing part is the
// default's. Nothing when the text is no such address.
std::optional<LiveAddress> ParseLiveAddress(std::string_view text);

// What GET_STATUS tells.
struct LiveStatus {
  std::string state;   // "PLAYING", "PAUSED", "CONTENTLESS", ...
  std::string system;  // "nes"
  std::string content; // the game's name as RetroArch shows it
  std::string crc;     // "1336741e"
};

// Why a command got no usable answer; the reason is for the player.
class LiveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// How long to wait for an answer, and how often to ask again.
struct LiveTiming {
  int answerMs = 400;
  int tries = 3;
};

class RetroArchLink {
public:
  explicit RetroArchLink(LiveAddress address, LiveTiming timing = {});
  ~RetroArchLink();
  RetroArchLink(const RetroArchLink&) = delete;
  RetroArchLink& operator=(const RetroArchLink&) = delete;

  const LiveAddress& Address() const { return address_; }

  LiveStatus Status();
  // `length` bytes of the core's RAM from `address`.
  Bytes ReadRam(std::uint16_t address, std::size_t length);
  // Writes `bytes` from `address` in one command; RetroArch does not answer.
  void WriteRam(std::uint16_t address, const Bytes& bytes);

private:
  // Sends `command` and returns the first answer that starts with
  // `expected`, asking again after each wait.
  std::string Ask(const std::string& command, const std::string& expected);
  void Connect();
  void Send(const std::string& datagram);

  LiveAddress address_;
  LiveTiming timing_;
  std::intptr_t socket_ = -1; // a descriptor, or a SOCKET on Windows
  bool connected_ = false;
};

// The message for a RetroArch that does not answer.
extern const char* const kRetroArchSilent;

} // namespace orlen2
