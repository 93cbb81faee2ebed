#include "open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace orlen2 {

// Nesticle's filter comes first; the formats are told apart by content, so
// "All Files" opens a state of any name.
const QString OpenDialog::kFilter = QStringLiteral("Nesticle Saved State Files (*.st*);;"
                                                   "FCEUX Save States (*.fc?);;"
                                                   "RetroArch Save States (*.state *.state? *.state.auto);;"
                                                   "Nestopia Save States (*.nst *.ns?);;"
                                                   "Mednafen Save States (*.mc?);;"
                                                   "Mesen Save States (*.mss);;"
                                                   "All Files (*)");

namespace {

// An environment variable naming a folder, or `fallback` under home.
QString FolderFrom(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return QDir::isAbsolutePath(value) ? value : QDir::home().filePath(fallback);
}

} // namespace

OpenDialog::OpenDialog(QObject* parent) : QObject(parent) {
  chooser_ = [](QWidget* owner, const DialogRequest& request) {
    // Qt's own dialog on every system: the platforms' native dialogs take
    // no side bar entries.
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    dialog.setSidebarUrls(dialog.sidebarUrls() + request.sidebar);
    dialog.setDirectory(request.directory);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
}

QList<QUrl> OpenDialog::EmulatorFolders() {
  const QString config = FolderFrom("XDG_CONFIG_HOME", QStringLiteral(".config"));
  const QString data = FolderFrom("XDG_DATA_HOME", QStringLiteral(".local/share"));
  const QStringList candidates{
      QDir::home().filePath(QStringLiteral(".fceux/fcs")),
      config + QStringLiteral("/retroarch/states"),
      data + QStringLiteral("/nestopia/state"),
      FolderFrom("MEDNAFEN_HOME", QStringLiteral(".mednafen")) + QStringLiteral("/mcs"),
      config + QStringLiteral("/Mesen2/SaveStates"),
  };
  QList<QUrl> folders;
  for (const QString& folder : candidates)
    if (QFileInfo(folder).isDir()) folders.append(QUrl::fromLocalFile(QDir::cleanPath(folder)));
  return folders;
}

bool OpenDialog::ShowOpen(QWidget* owner, const QString& directory) {
  DialogRequest request{kFilter, EmulatorFolders(), directory};
  if (request.directory.isEmpty())
    request.directory = request.sidebar.isEmpty() ? QDir::homePath() : request.sidebar.first().toLocalFile();
  const QString chosen = chooser_(owner, request);
  if (chosen.isEmpty()) return false;
  fileName_ = chosen;
  return true;
}

} // namespace orlen2
