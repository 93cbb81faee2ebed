#include "widgets/open_dialog.h"
#include "widgets/settings.h"

#ifdef Q_OS_WIN
#include "widgets/open_dialog_windows.h"
#endif

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace orlen2 {

namespace {

#ifndef Q_OS_WIN
// An environment variable naming a folder, or `fallback` under home.
QString FolderFrom(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return QDir::isAbsolutePath(value) ? value : QDir::home().filePath(fallback);
}
#endif

} // namespace

OpenDialog::OpenDialog(QString filter, QObject* parent) : QObject(parent), filter_(std::move(filter)) {
  chooser_ = [](QWidget* owner, DialogRequest& request) {
#ifdef Q_OS_WIN
    // The system's own dialog, which takes side bar entries there.
    if (const std::optional<QString> chosen = ShowWindowsOpenDialog(owner, request)) return *chosen;
#endif
    // Qt's own dialog elsewhere: the desktops' native dialogs take no side
    // bar entries.
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    dialog.selectNameFilter(request.selectedFilter);
    dialog.setSidebarUrls(dialog.sidebarUrls() + request.sidebar);
    dialog.setDirectory(request.directory);
    if (dialog.exec() != QDialog::Accepted) return QString();
    request.selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
  };
}

#ifdef Q_OS_WIN
// The Windows builds of the emulators keep their states beside the program,
// in whatever folder the player unzipped it to (Mesen 2 in Documents,
// Nintendulator in the user's application data). So
// the folders a player puts programs in are looked through for one named
// after the emulator ("fceux-2.6.6-win64", "RetroArch-Win64") that has the
// states folder.
QList<QUrl> OpenDialog::EmulatorFolders() {
  const auto environment = [](const char* name) { return QDir::fromNativeSeparators(qEnvironmentVariable(name)); };
  const QString profile = environment("USERPROFILE");
  const QString home = profile.isEmpty() ? QDir::homePath() : profile;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString programs = environment("ProgramFiles"), programs32 = environment("ProgramFiles(x86)");
  const QStringList roots{home,
                          home + QStringLiteral("/Desktop"),
                          home + QStringLiteral("/Downloads"),
                          documents,
                          environment("SystemDrive") + QStringLiteral("/"),
                          environment("SystemDrive") + QStringLiteral("/Games"),
                          programs,
                          programs32,
                          programs32 + QStringLiteral("/Steam/steamapps/common"),
                          environment("LOCALAPPDATA") + QStringLiteral("/Programs")};
  const struct {
    const char* program; // how the emulator's folder is named at its start
    const char* states;  // its states folder within
  } emulators[] = {{"fceux", "fcs"},    {"RetroArch", "states"}, {"nestopia", "states"},
                   {"mednafen", "mcs"}, {"Mesen", "SaveStates"}, {"VirtuaNES", "state"}};
  QStringList candidates;
  for (const auto& emulator : emulators) {
    const QString program = QLatin1String(emulator.program), states = QLatin1String(emulator.states);
    if (program == QLatin1String("fceux") && qEnvironmentVariableIsSet("FCEUX_HOME"))
      candidates.append(environment("FCEUX_HOME") + QStringLiteral("/.fceux/fcs"));
    if (program == QLatin1String("mednafen") && qEnvironmentVariableIsSet("MEDNAFEN_HOME"))
      candidates.append(environment("MEDNAFEN_HOME") + QStringLiteral("/mcs"));
    if (program == QLatin1String("Mesen")) candidates.append(documents + QStringLiteral("/Mesen2/SaveStates"));
    for (const QString& root : roots) {
      if (root.isEmpty() || root.startsWith(QLatin1Char('/'))) continue; // a variable that is not set
      const QDir folder(root);
      for (const QString& name : folder.entryList({program + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        candidates.append(folder.filePath(name) + QLatin1Char('/') + states);
    }
  }
  if (qEnvironmentVariableIsSet("APPDATA"))
    candidates.append(environment("APPDATA") + QStringLiteral("/Nintendulator/States"));
  QList<QUrl> folders;
  for (const QString& folder : candidates) {
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
    if (!folders.contains(url) && QFileInfo(folder).isDir()) folders.append(url);
  }
  return folders;
}
#else
QList<QUrl> OpenDialog::EmulatorFolders() {
  const QString config = FolderFrom("XDG_CONFIG_HOME", QStringLiteral(".config"));
  const QString data = FolderFrom("XDG_DATA_HOME", QStringLiteral(".local/share"));
  // RetroArch's states folder as Debian's package, the Flatpak
  // (org.libretro.RetroArch), the Snap (its wrapper keeps the configuration
  // in $SNAP_USER_DATA/.config/retroarch), EmuDeck (its link in
  // ~/Emulation/saves) and RetroDECK (~/retrodeck/states) keep it.
  const QStringList retroarch{
      config + QStringLiteral("/retroarch/states"),
      QDir::home().filePath(QStringLiteral(".var/app/org.libretro.RetroArch/config/retroarch/states")),
      QDir::home().filePath(QStringLiteral("snap/retroarch/current/.config/retroarch/states")),
      QDir::home().filePath(QStringLiteral("Emulation/saves/retroarch/states")),
      QDir::home().filePath(QStringLiteral("retrodeck/states")),
  };
  QStringList candidates{QDir::home().filePath(QStringLiteral(".fceux/fcs"))};
  for (const QString& states : retroarch) {
    candidates.append(states);
    // "Sort save states by core": a folder named for each NES core.
    for (const char* core : {"Nestopia", "FCEUmm", "QuickNES", "Mesen"})
      candidates.append(states + QLatin1Char('/') + QLatin1String(core));
  }
  candidates << data + QStringLiteral("/nestopia/state")
             << FolderFrom("MEDNAFEN_HOME", QStringLiteral(".mednafen")) + QStringLiteral("/mcs")
             << config + QStringLiteral("/Mesen2/SaveStates")
             // Mesen 2's Flatpak (ca.mesen.Mesen2) keeps ~/.config/Mesen2 in
             // its own folder, where the sandbox's configuration folder is too.
             << QDir::home().filePath(QStringLiteral(".var/app/ca.mesen.Mesen2/.config/Mesen2/SaveStates"))
             << QDir::home().filePath(QStringLiteral(".var/app/ca.mesen.Mesen2/config/Mesen2/SaveStates"));
  QList<QUrl> folders;
  for (const QString& folder : candidates)
    if (QFileInfo(folder).isDir()) folders.append(QUrl::fromLocalFile(QDir::cleanPath(folder)));
  return folders;
}
#endif

bool OpenDialog::ShowOpen(QWidget* owner, const QString& directory) {
  const std::unique_ptr<QSettings> memory = ProgramSettings();
  QSettings& settings = *memory;
  const QStringList filters = filter_.split(QStringLiteral(";;"));
  const QString lastFolder = settings.value(QStringLiteral("open/folder")).toString();
  const QString lastFilter = settings.value(QStringLiteral("open/filter")).toString();
  DialogRequest request{filter_, EmulatorFolders(), directory, filters.contains(lastFilter) ? lastFilter : filters[0]};
  if (request.directory.isEmpty() && !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
    request.directory = lastFolder;
  if (request.directory.isEmpty())
    request.directory = request.sidebar.isEmpty() ? QDir::homePath() : request.sidebar.first().toLocalFile();
  const QString chosen = chooser_(owner, request);
  if (chosen.isEmpty()) return false;
  fileName_ = chosen;
  settings.setValue(QStringLiteral("open/folder"), QFileInfo(chosen).absolutePath());
  if (filters.contains(request.selectedFilter))
    settings.setValue(QStringLiteral("open/filter"), request.selectedFilter);
  return true;
}

} // namespace orlen2
