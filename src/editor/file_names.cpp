#include "editor/file_names.h"

namespace orlen2 {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
int SequenceAt(const QByteArray& bytes, qsizetype at, char32_t* code) {
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  int length;
  char32_t value;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

} // namespace

QString NameFromBytes(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype at = 0; at < bytes.size();) {
    char32_t code = 0;
    const int length = SequenceAt(bytes, at, &code);
    if (length == 0) {
      name.append(QChar(0xDC00 + static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    name.append(QString::fromUcs4(&code, 1));
    at += length;
  }
  return name;
}

QByteArray BytesOfName(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i].unicode();
    const bool pair = QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
    if (!pair && unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes.append(static_cast<char>(unit - 0xDC00)); // a byte that was no UTF-8
      continue;
    }
    bytes.append(QStringView(name).mid(i, pair ? 2 : 1).toUtf8());
    if (pair) ++i;
  }
  return bytes;
}

QString NameFromUrl(const QUrl& url) {
#ifdef _WIN32
  return url.toLocalFile(); // names are UTF-16 there: nothing is lost
#else
  QString name = NameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  if (!url.host().isEmpty()) name.prepend(QStringLiteral("//") + url.host()); // as toLocalFile() has it
  return name;
#endif
}

QStringList NamesFromArguments(const QStringList& positional, int argc, const char* const* argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  return positional; // names come as UTF-16 there: nothing is lost
#else
  // The parser's text has U+FFFD for each byte that is not UTF-8.
  QStringList names;
  int next = 1;
  for (const QString& name : positional) {
    QString kept = name;
    for (int i = next; i < argc; ++i) {
      if (QString::fromLocal8Bit(argv[i]) != name) continue;
      kept = NameFromBytes(QByteArray(argv[i]));
      next = i + 1;
      break;
    }
    names.append(kept);
  }
  return names;
#endif
}

} // namespace orlen2
