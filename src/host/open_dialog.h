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
  QString filter;      // filters separated by ";;", the first one selected
  QList<QUrl> sidebar; // places offered besides the usual ones
  QString directory;   // where it opens
};

// Shows the Open dialog with the save-state filters and each emulator's
// states folder, and keeps the name last confirmed. Tests put a chooser of
// their own in place of the real dialog.
class OpenDialog : public QObject {
  Q_OBJECT

public:
  // Gets the owner window and the request; returns the chosen path, or an
  // empty text for Cancel.
  using Chooser = std::function<QString(QWidget* owner, const DialogRequest& request)>;

  static const QString kFilter;

  explicit OpenDialog(QObject* parent = nullptr);

  // Shows the dialog, modal to `owner`, in `directory` (or the first
  // emulator folder, or home). On confirm, FileName becomes the chosen path
  // and the result is true; on Cancel nothing changes.
  bool ShowOpen(QWidget* owner, const QString& directory = QString());
  const QString& FileName() const { return fileName_; }
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

  // The folders where the emulators keep their states, those that exist.
  static QList<QUrl> EmulatorFolders();

private:
  QString fileName_;
  Chooser chooser_;
};

} // namespace orlen2
