#include "widgets/settings.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace orlen2
