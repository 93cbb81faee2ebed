#include "editor/emulator_folders.h"

#include "formats/format.h"
#include "formats/libretro_cores.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <string>
#include <string_view>

namespace orlen2 {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QString Variable(std::string_view name) {
  return QDir::fromNativeSeparators(qEnvironmentVariable(std::string(name).c_str()));
}

#ifdef Q_OS_WIN
// The folders players unzip or install programs into. The Windows builds
// of the emulators keep their states beside the program, in whatever
// folder the player unzipped it to ("fceux-2.6.6-win64", "RetroArch-Win64").
QStringList ProgramRoots() {
  const QString profile = Variable("USERPROFILE");
  const QString home = profile.isEmpty() ? QDir::homePath() : profile;
  const QString programs32 = Variable("ProgramFiles(x86)");
  const QString drive = Variable("SystemDrive");
  QStringList roots{home,
                    home + QStringLiteral("/Desktop"),
                    home + QStringLiteral("/Downloads"),
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                    drive + QStringLiteral("/"),
                    drive + QStringLiteral("/Games"),
                    Variable("ProgramFiles"),
                    programs32,
                    programs32 + QStringLiteral("/Steam/steamapps/common"),
                    Variable("LOCALAPPDATA") + QStringLiteral("/Programs")};
  // A variable that is not set leaves an empty name, or one from the root.
  roots.removeIf([](const QString& root) { return root.isEmpty() || root.startsWith(QLatin1Char('/')); });
  return roots;
}

QStringList Candidates(const StatesFolder& place) {
  const QString path = Text(place.path);
  switch (place.under) {
  case StatesFolder::Under::Variable: {
    const QString value = Variable(place.variable);
    return value.isEmpty() ? QStringList() : QStringList{value + QLatin1Char('/') + path};
  }
  case StatesFolder::Under::Documents:
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + path};
  case StatesFolder::Under::Program: {
    QStringList found;
    for (const QString& root : ProgramRoots()) {
      const QDir folder(root);
      for (const QString& name :
           folder.entryList({Text(place.variable) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        found.append(folder.filePath(name) + QLatin1Char('/') + path);
    }
    return found;
  }
  default: return {}; // a Linux place
  }
}

const std::vector<StatesFolder>& Places(const FormatDescriptor& format) { return format.windowsFolders; }
#else
// An environment variable naming a folder, or `fallback` under home.
QString FolderFrom(std::string_view variable, const QString& fallback) {
  const QString value = Variable(variable);
  return QDir::isAbsolutePath(value) ? value : QDir::home().filePath(fallback);
}

QStringList Candidates(const StatesFolder& place) {
  QString base;
  switch (place.under) {
  case StatesFolder::Under::Home: base = QDir::homePath(); break;
  case StatesFolder::Under::Config: base = FolderFrom("XDG_CONFIG_HOME", QStringLiteral(".config")); break;
  case StatesFolder::Under::Data: base = FolderFrom("XDG_DATA_HOME", QStringLiteral(".local/share")); break;
  case StatesFolder::Under::Variable:
    if (QDir::isAbsolutePath(Variable(place.variable)))
      base = Variable(place.variable);
    else if (!place.fallback.empty())
      base = QDir::home().filePath(Text(place.fallback));
    else
      return {};
    break;
  default: return {}; // a Windows place
  }
  const QString states = base + QLatin1Char('/') + Text(place.path);
  QStringList found{states};
  if (place.byCore)
    for (const LibretroCore& core : LibretroCores()) found.append(states + QLatin1Char('/') + Text(core.name));
  return found;
}

const std::vector<StatesFolder>& Places(const FormatDescriptor& format) { return format.linuxFolders; }
#endif

} // namespace

QList<QUrl> EmulatorFolders() {
  QList<QUrl> folders;
  for (const StateFormat* format : AllFormats())
    for (const StatesFolder& place : Places(format->Descriptor()))
      for (const QString& folder : Candidates(place)) {
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
        if (!folders.contains(url) && QFileInfo(folder).isDir()) folders.append(url);
      }
  return folders;
}

} // namespace orlen2
