// The file-open dialog of the editor.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace orlen2 {

// What the dialog is shown with.
struct DialogRequest {
  QString filter;         // filters separated by ";;"
  QList<QUrl> sidebar;    // places offered besides the usual ones
  QString directory;      // where it opens
  QString selectedFilter; // the one selected; the dialog leaves the one the player chose
};

// Shows the Open dialog with the save-state filters and each emulator's
// states folder (the places it is given), and keeps the name last confirmed. Tests put a chooser of
// their own in place of the real dialog.
class OpenDialog : public QObject {
  Q_OBJECT

public:
  // Gets the owner window and the request; returns the chosen path, or an
  // empty text for Cancel, and may leave the filter chosen in the request.
  using Chooser = std::function<QString(QWidget* owner, DialogRequest& request)>;

  // The places the dialog offers besides the usual ones, looked for each
  // time it is shown.
  using Places = std::function<QList<QUrl>()>;

  // `filter`: the dialog's filters, separated by ";;", the first selected
  // until the player picks another; `places`: the emulators' states folders.
  OpenDialog(QString filter, Places places, QObject* parent = nullptr);
  const QString& Filter() const { return filter_; }

  // Shows the dialog, modal to `owner`, in `directory` (or the folder of the
  // last state chosen, or the first emulator folder, or home), with the
  // filter last chosen. On confirm, FileName becomes the chosen path, the
  // folder and filter are remembered and the result is true; on Cancel
  // nothing changes.
  bool ShowOpen(QWidget* owner, const QString& directory = QString());
  const QString& FileName() const { return fileName_; }
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

private:
  QString filter_;
  Places places_;
  QString fileName_;
  Chooser chooser_;
};

} // namespace orlen2
