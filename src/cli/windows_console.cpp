/*
 * Converts UTF-16 text to UTF-8 and, while a ConsoleStream lives, routes an ostream through a
 * streambuf that collects UTF-8 bytes and writes them to the console as UTF-16 with WriteConsoleW.
 * The buffer holds text until 4096 bytes pile up or the stream syncs, and keeps back an incomplete
 * trailing character so no conversion splits one. The constructor swaps the buffer in only for a
 * console handle, and the destructor flushes and puts the old buffer back, so the stream must
 * outlive the ConsoleStream.
 */
#include "cli/windows_console.h"

#ifdef _WIN32

#include "platform/windows_system.h"

#include <cwchar>

namespace orlen2 {

std::string Utf8(const wchar_t* wide) {
  const int length = static_cast<int>(std::wcslen(wide));
  if (length == 0) return {};
  // The first call, with no output buffer, only returns the UTF-8 byte count.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

namespace {

class ConsoleBuffer : public std::streambuf {
public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
  int_type overflow(int_type c) override {
    // EOF as a character writes nothing and still reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    return WriteOut(false) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize length) override {
    pending_.append(text, static_cast<std::size_t>(length));
    return WriteOut(false) ? length : 0;
  }
  int sync() override { return WriteOut(true) ? 0 : -1; }

private:
  // Writes out the pending text once there is a good deal of it, or all of
  // it on a flush; a character whose bytes are not all in yet waits.
  bool WriteOut(bool all) {
    if (!all && pending_.size() < 4096) return true;
    std::size_t end = pending_.size();
    if (!all) {
      std::size_t lead = end;
      while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(pending_[lead - 1]);
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Example: a tail of E2 82 has lead E2, which needs 3 bytes but has 2, so end stops before
        // E2 and both bytes stay pending.
        if (end - (lead - 1) < need) end = lead - 1;
      }
    }
    if (end == 0) return true;
    const int size = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), wide.data(), size);
    pending_.erase(0, end);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      // Loops over partial writes; zero written counts as failure so the loop cannot spin.
      if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
          written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

} // namespace

ConsoleStream::ConsoleStream(std::ostream& stream, StandardStream which) : stream_(stream) {
  const HANDLE handle = GetStdHandle(which == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  // A file or pipe fails GetConsoleMode, leaving the stream writing UTF-8 as before.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  buffer_ = std::make_unique<ConsoleBuffer>(handle);
  original_ = stream_.rdbuf(buffer_.get());
}

ConsoleStream::~ConsoleStream() {
  if (!buffer_) return;
  stream_.flush();
  stream_.rdbuf(original_);
}

} // namespace orlen2

#endif
