// The page core's answers as JSON text, written directly: the core only
// writes objects of strings, whole numbers, true/false and lists of them,
// and a general JSON library would add some 20 KB to the page's download.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orlen2::web {

// A JSON string: quotes and control characters escaped, and each byte
// that is no part of well-formed UTF-8 written as U+FFFD, so the answer is
// valid whatever a name holds.
inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
      ++at;
      continue;
    }
    // A sequence's length from its lead byte, then its continuation bytes,
    // with the overlong, surrogate and past-U+10FFFF forms refused.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool whole = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    if (whole) {
      const unsigned char second = static_cast<unsigned char>(text[at + 1]);
      whole = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) && !(c == 0xF0 && second < 0x90) &&
              !(c == 0xF4 && second >= 0x90);
    }
    if (whole) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out + '"';
}

// One object, its members in the order they are added.
class JsonObject {
public:
  JsonObject& Add(std::string_view key, std::string_view text) { return Raw(key, Quoted(text)); }
  JsonObject& Add(std::string_view key, const char* text) { return Raw(key, Quoted(text)); }
  JsonObject& Add(std::string_view key, const std::string& text) { return Raw(key, Quoted(text)); }
  JsonObject& Add(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
  JsonObject& Add(std::string_view key, int value) { return Raw(key, std::to_string(value)); }
  // A number that is not finite is null, as JSON has no such number.
  JsonObject& Add(std::string_view key, double value) {
    if (!std::isfinite(value)) return Raw(key, "null");
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.17g", value);
    return Raw(key, shown);
  }
  // `json`: a value already written, a list say.
  JsonObject& Raw(std::string_view key, const std::string& json) {
    text_ += text_.empty() ? "{" : ",";
    text_ += Quoted(key) + ':' + json;
    return *this;
  }
  std::string Text() const { return text_.empty() ? "{}" : text_ + '}'; }

private:
  std::string text_;
};

// A list of values already written.
class JsonList {
public:
  JsonList& Raw(const std::string& json) {
    text_ += text_.empty() ? "[" : ",";
    text_ += json;
    return *this;
  }
  std::string Text() const { return text_.empty() ? "[]" : text_ + ']'; }

private:
  std::string text_;
};

} // namespace orlen2::web
