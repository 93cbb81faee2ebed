// File names as the system spells them, kept whole through a QString.
//
// On Linux a file name is bytes, which need not be UTF-8; Qt's own
// conversions put U+FFFD for the bytes that are not, and the name can no
// longer be opened. Here each such byte stands for itself as an unpaired
// surrogate (U+DC80 to U+DCFF), so the bytes come back exactly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orlen2 {

// The name's bytes as text: UTF-8 decoded, every other byte kept.
QString NameFromBytes(const QByteArray& bytes);

// The bytes NameFromBytes took the text from (UTF-8 for any other text).
QByteArray BytesOfName(const QString& name);

// The local file a URL names (a file dropped on the window), its bytes
// kept: a file manager percent-encodes the name's bytes, whatever they are.
QString NameFromUrl(const QUrl& url);

// The files the command-line parser found (`positional`), each with the
// bytes it has among the program's arguments (`argc`, `argv`).
QStringList NamesFromArguments(const QStringList& positional, int argc, const char* const* argv);

} // namespace orlen2
