#include "live/retroarch_link.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace orlen2 {

const char* const kRetroArchSilent =
    "RetroArch is not running, or its network commands are off: Settings \xE2\x80\xBA Network \xE2\x80\xBA Network "
    "Commands";

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
// Winsock is started once for the program and stays up.
bool StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
void CloseSocket(Socket s) { closesocket(s); }
// Waits up to `ms` for a datagram (or the error of a closed port); 1
// ready, 0 none, -1 failure. select() rather than WSAPoll, which misses a
// socket's error on some Windows versions.
int WaitReadable(Socket s, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(0, &readable, nullptr, &failed, &wait);
}
long long Receive(Socket s, char* buffer, std::size_t size) { return recv(s, buffer, static_cast<int>(size), 0); }
// A closed port on this machine answers with an ICMP message, which the
// system reports on the next receive.
bool RefusedByPort() { return WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNREFUSED; }
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool MakeNonBlocking(Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
using Socket = int;
const Socket kNoSocket = -1;
bool StartSockets() { return true; }
void CloseSocket(Socket s) { ::close(s); }
int WaitReadable(Socket s, int ms) {
  pollfd poll{};
  poll.fd = s;
  poll.events = POLLIN;
  int ready;
  do {
    ready = ::poll(&poll, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready;
}
long long Receive(Socket s, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(s, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}
bool RefusedByPort() { return errno == ECONNREFUSED; }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
bool MakeNonBlocking(Socket s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
#endif

Socket AsSocket(std::intptr_t handle) { return static_cast<Socket>(handle); }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    if (end != at) words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// A whole hexadecimal number of at most `digits` digits.
std::optional<unsigned> Hex(const std::string& word, std::size_t digits) {
  if (word.empty() || word.size() > digits) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  return value;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

std::string Shown(const std::string& answer) {
  return "\"" + (answer.size() > 60 ? answer.substr(0, 60) + "..." : answer) + "\"";
}

[[noreturn]] void Malformed(const std::string& answer) {
  throw LiveError("RetroArch's answer is malformed or too short: " + Shown(answer));
}

} // namespace

std::string LiveAddress::Text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

namespace {

// Four decimal numbers from 0 to 255 with dots between: "127.0.0.1".
bool IsIPv4(std::string_view text) {
  int parts = 0;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = at;
    unsigned value = 0;
    while (end < text.size() && end - at < 4 && text[end] >= '0' && text[end] <= '9')
      value = value * 10 + static_cast<unsigned>(text[end++] - '0');
    if (end == at || end - at > 3 || value > 255) return false;
    ++parts;
    if (end == text.size()) return parts == 4;
    if (text[end] != '.' || parts == 4) return false;
    at = end + 1;
  }
}

// Eight groups of up to four hexadecimal digits with colons between, a run
// of them written "::" once, and the last two maybe an IPv4 address: "::1".
bool IsIPv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  int groups = 0;
  const auto count = [&groups](std::string_view part) {
    if (part.empty()) return true;
    for (std::size_t at = 0;;) {
      const std::size_t end = std::min(part.find(':', at), part.size());
      const std::string_view group = part.substr(at, end - at);
      if (end == part.size() && group.find('.') != std::string_view::npos) {
        if (!IsIPv4(group)) return false;
        groups += 2;
        return true;
      }
      if (group.empty() || group.size() > 4) return false;
      for (const char c : group)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      ++groups;
      if (end == part.size()) return true;
      at = end + 1;
    }
  };
  if (gap == std::string_view::npos) return count(text) && groups == 8;
  return count(text.substr(0, gap)) && count(text.substr(gap + 2)) && groups < 8;
}

} // namespace

std::optional<LiveAddress> ParseLiveAddress(std::string_view text) {
  LiveAddress address;
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') { // [IPv6]:PORT
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    if (!IsIPv6(host) || (!rest.empty() && port.empty())) return std::nullopt;
  } else if (text.find(':') != text.rfind(':')) {
    // An IPv6 address without brackets: all of it, or all but a port after
    // its last colon ("::1:55355"; a port has five digits or fewer, so
    // "::1:5535" is taken as an address).
    if (!IsIPv6(text)) {
      const std::size_t colon = text.rfind(':');
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty() || !IsIPv6(host)) return std::nullopt;
    }
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // An IPv4 address or "localhost": no names are looked up.
    if (!host.empty() && host != "localhost" && !IsIPv4(host)) return std::nullopt;
  }
  if (!host.empty()) address.host = std::string(host);
  if (!port.empty()) {
    unsigned value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    address.port = static_cast<std::uint16_t>(value);
  }
  return address;
}

RetroArchLink::RetroArchLink(LiveAddress address, LiveTiming timing) : address_(std::move(address)), timing_(timing) {}

RetroArchLink::~RetroArchLink() {
  if (socket_ != -1) CloseSocket(AsSocket(socket_));
}

void RetroArchLink::Connect() {
  if (connected_) return;
  if (!StartSockets()) throw LiveError("The system's network functions could not be started");
  // Addresses only, no name lookup: a statically linked program has none
  // it could trust, and RetroArch is on this machine or one named by its
  // address.
  sockaddr_storage peer{};
  socklen_t length = 0;
  const std::string host = address_.host == "localhost" ? "127.0.0.1" : address_.host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address_.port);
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address_.port);
    length = sizeof(sockaddr_in6);
  } else {
    throw LiveError("\"" + address_.host + "\" is no IP address (such as 127.0.0.1 or [::1])");
  }
#ifdef SOCK_CLOEXEC
  const int type = SOCK_DGRAM | SOCK_CLOEXEC; // not handed to programs started later
#else
  const int type = SOCK_DGRAM;
#endif
  const Socket s = socket(peer.ss_family, type, IPPROTO_UDP);
  if (s == kNoSocket) throw LiveError("Could not open a network socket");
  // A receive never waits: the wait is select's or poll's, with its timeout
  // (some systems report a readable socket whose receive then blocks).
  if (!MakeNonBlocking(s)) {
    CloseSocket(s);
    throw LiveError("Could not open a network socket");
  }
  // A connected datagram socket receives only its peer's answers.
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
    CloseSocket(s);
    throw LiveError("Could not reach " + address_.Text());
  }
  socket_ = static_cast<std::intptr_t>(s);
  connected_ = true;
}

void RetroArchLink::Send(const std::string& datagram) {
  const long long sent = send(AsSocket(socket_), datagram.data(), static_cast<int>(datagram.size()), 0);
  if (sent != static_cast<long long>(datagram.size())) {
    if (RefusedByPort()) throw LiveError(kRetroArchSilent);
    throw LiveError("Could not send to " + address_.Text());
  }
}

std::string RetroArchLink::Ask(const std::string& command, const std::string& expected) {
  Connect();
  std::vector<char> buffer(65536);
  for (int attempt = 0; attempt < timing_.tries; ++attempt) {
    Send(command);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing_.answerMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      const int ready = WaitReadable(AsSocket(socket_), static_cast<int>(left));
      if (ready <= 0) break;
      const long long n = Receive(AsSocket(socket_), buffer.data(), buffer.size());
      if (n < 0) {
        if (RefusedByPort()) throw LiveError(kRetroArchSilent); // nothing listens on the port
        if (WouldBlock()) { // a socket error some systems report as readable: no hurry
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        break;
      }
      std::string answer(buffer.data(), static_cast<std::size_t>(n));
      while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == '\0'))
        answer.pop_back();
      // An answer to an earlier try, or to another command, is not this one's.
      if (StartsWithIgnoringCase(answer, expected)) return answer;
    }
  }
  throw LiveError(kRetroArchSilent);
}

LiveStatus RetroArchLink::Status() {
  const std::string answer = Ask("GET_STATUS", "GET_STATUS ");
  LiveStatus status;
  const std::string rest = answer.substr(std::strlen("GET_STATUS "));
  const std::size_t blank = rest.find(' ');
  status.state = rest.substr(0, blank);
  if (status.state.empty()) Malformed(answer);
  if (blank == std::string::npos) return status; // CONTENTLESS: nothing more
  const std::string about = rest.substr(blank + 1);
  const std::size_t comma = about.find(',');
  status.system = about.substr(0, comma);
  if (comma == std::string::npos) return status;
  std::string content = about.substr(comma + 1);
  // The name may hold commas itself; the checksum comes last.
  const std::size_t crc = content.rfind(",crc32=");
  if (crc != std::string::npos) {
    status.crc = content.substr(crc + std::strlen(",crc32="));
    content.resize(crc);
  }
  status.content = content;
  return status;
}

Bytes RetroArchLink::ReadRam(std::uint16_t address, std::size_t length) {
  char command[48];
  std::snprintf(command, sizeof command, "READ_CORE_RAM %04X %zu", static_cast<unsigned>(address), length);
  // The answer repeats the address, in hexadecimal of its own spelling.
  char echo[32];
  std::snprintf(echo, sizeof echo, "READ_CORE_RAM %x", static_cast<unsigned>(address));
  std::string answer = Ask(command, std::string(echo) + " ");
  const std::vector<std::string> words = Words(answer);
  if (words.size() >= 3 && words[2] == "-1")
    throw LiveError("RetroArch could not read the game's memory: the running core gives no system RAM");
  if (words.size() != 2 + length) Malformed(answer);
  Bytes bytes;
  bytes.reserve(length);
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::optional<unsigned> value = words[i].size() == 2 ? Hex(words[i], 2) : std::nullopt;
    if (!value) Malformed(answer);
    bytes.push_back(static_cast<std::uint8_t>(*value));
  }
  return bytes;
}

void RetroArchLink::WriteRam(std::uint16_t address, const Bytes& bytes) {
  Connect();
  char head[32];
  std::snprintf(head, sizeof head, "WRITE_CORE_RAM %04X", static_cast<unsigned>(address));
  std::string command = head;
  for (const std::uint8_t byte : bytes) {
    char word[4];
    std::snprintf(word, sizeof word, " %02X", static_cast<unsigned>(byte));
    command += word;
  }
  Send(command);
}

} // namespace orlen2
