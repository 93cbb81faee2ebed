// The file-open dialog of the editor and the name of the current file.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace orlen2 {

// Shows the platform's Open dialog with the save-state filter and keeps the
// name last confirmed. Tests put a chooser of their own in place of the
// real dialog.
class OpenDialog : public QObject {
  Q_OBJECT

public:
  // Gets the owner window and the filter; returns the chosen path, or an
  // empty text for Cancel.
  using Chooser = std::function<QString(QWidget* owner, const QString& filter)>;

  static const QString kFilter;

  explicit OpenDialog(QObject* parent = nullptr);

  // Shows the dialog, modal to `owner`. On confirm, FileName becomes the
  // chosen path and the result is true; on Cancel nothing changes.
  bool ShowOpen(QWidget* owner);
  const QString& FileName() const { return fileName_; }
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

private:
  QString fileName_;
  Chooser chooser_;
};

} // namespace orlen2
