// The command-line tool on Windows: its arguments arrive as UTF-16, and text
// for a console must go out as UTF-16 to show names as typed whatever the
// console's code page. Into a file or a pipe the output stays UTF-8.
#pragma once

#ifdef _WIN32

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace orlen2 {

// A UTF-16 text in UTF-8.
std::string Utf8(const wchar_t* wide);

enum class StandardStream { Output, Error };

// While it lives, sends `stream` to the console through WriteConsoleW when
// the standard handle is a console; otherwise leaves the stream alone.
class ConsoleStream {
public:
  ConsoleStream(std::ostream& stream, StandardStream which);
  ~ConsoleStream();
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

private:
  std::ostream& stream_;
  std::unique_ptr<std::streambuf> buffer_;
  std::streambuf* original_ = nullptr;
};

} // namespace orlen2

#endif
