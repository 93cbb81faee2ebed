// File > History: the earlier versions of the open state, newest first,
// each with its time, who saved over it and the values that differ from
// the state as it is now. Restore brings the chosen one back; Cancel (and
// Escape) nothing.
#pragma once

#include "state/history.h"

#include <QDialog>

#include <optional>
#include <vector>

class QListWidget;
class QPushButton;

namespace orlen2 {

class HistoryDialog : public QDialog {
  Q_OBJECT

public:
  HistoryDialog(QWidget* parent, const QString& fileName, const std::vector<Version>& versions, const StateValues& now);

  // The version chosen, once the dialog was accepted.
  std::optional<int> Chosen() const;

  // A version's line: "15/12/2026 11:47  by the editor: Lives 3 → 9".
  static QString LineOf(const Version& version, const StateValues& now);

private:
  QListWidget* list_ = nullptr;
  QPushButton* restore_ = nullptr;
  std::vector<Version> versions_;
};

} // namespace orlen2
