#include "widgets/open_dialog.h"
#include "widgets/settings.h"

#ifdef Q_OS_WIN
#include "widgets/open_dialog_windows.h"
#endif

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace orlen2 {

OpenDialog::OpenDialog(QString filter, Places places, QObject* parent)
    : QObject(parent), filter_(std::move(filter)), places_(std::move(places)) {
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

bool OpenDialog::ShowOpen(QWidget* owner, const QString& directory) {
  const std::unique_ptr<QSettings> memory = ProgramSettings();
  QSettings& settings = *memory;
  const QStringList filters = filter_.split(QStringLiteral(";;"));
  const QString lastFolder = settings.value(QStringLiteral("open/folder")).toString();
  const QString lastFilter = settings.value(QStringLiteral("open/filter")).toString();
  DialogRequest request{filter_, places_ ? places_() : QList<QUrl>(), directory,
                        filters.contains(lastFilter) ? lastFilter : filters[0]};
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
