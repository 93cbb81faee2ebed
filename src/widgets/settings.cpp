#include "widgets/settings.h"

#include "platform/history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace orlen2 {

std::unique_ptr<QSettings> ProgramSettings() {
  // A portable copy (the ZIP's folder holds the marker) leaves no trace:
  // its settings stay in an .ini file beside the program.
  const QDir program(QCoreApplication::applicationDirPath());
  if (program.exists(QLatin1String(kPortableMarker)))
    return std::make_unique<QSettings>(program.filePath(QStringLiteral("Orlen 2 Editor.ini")), QSettings::IniFormat);
  // Otherwise under HKEY_CURRENT_USER\Software\orlen2-editor\orlen2-editor
  // on Windows, in ~/.config/orlen2-editor/orlen2-editor.conf elsewhere.
  return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("orlen2-editor"),
                                     QStringLiteral("orlen2-editor"));
}

std::optional<std::filesystem::path> HistoryFolder() {
  const QDir program(QCoreApplication::applicationDirPath());
  if (program.exists(QLatin1String(kPortableMarker))) {
    const QString folder = QDir::toNativeSeparators(program.filePath(QStringLiteral("History")));
#ifdef Q_OS_WIN
    return std::filesystem::path(folder.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
  }
  return HistoryStore::UsersFolder();
}

} // namespace orlen2
