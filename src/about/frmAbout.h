// The About window: the program's title, a short note and its icon.
#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QPlainTextEdit;

class frmAbout : public QDialog {
  Q_OBJECT

public:
  static const QString kCaption;
  static const QString kTitle;
  static const QString kNote;

  // Modal to `owner` and centred on it whenever shown.
  explicit frmAbout(QWidget* owner);

  std::array<QLabel*, 1> lblAbout{};
  QPlainTextEdit* txtAbout = nullptr;
  QLabel* imgAbout = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
