/*
 * Lists the open state's earlier versions, one line each from LineOf, and lets the player pick one
 * to restore. Damaged versions appear but cannot be chosen, and Restore is enabled only while the
 * current row is a version that can be brought back. Once the dialog is accepted, Chosen maps the
 * current row to that version's number, since list rows and versions_ share the same order.
 */
#include "editor/history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlen2 {

QString HistoryDialog::LineOf(const Version& version, const StateValues& now) {
  // savedNs is in nanoseconds and is divided down to milliseconds, so 1700000000123456789 ns
  // becomes 1700000000123 ms.
  const QDateTime saved = QDateTime::fromMSecsSinceEpoch(version.entry.savedNs / 1000000);
  QString line = QLocale().toString(saved, QLocale::ShortFormat) + QStringLiteral("  by ") +
                 QString::fromStdString(SaverWords(version.entry.by)) + QStringLiteral(": ");
  if (version.entry.damaged) return line + QStringLiteral("damaged, cannot be brought back");
  const std::vector<std::string> differs = Differences(version.values, now);
  if (differs.empty()) return line + QStringLiteral("the same values as now");
  QStringList parts;
  for (const std::string& part : differs) parts << QString::fromStdString(part);
  return line + parts.join(QStringLiteral(", "));
}

HistoryDialog::HistoryDialog(QWidget* parent, const QString& fileName, const std::vector<Version>& versions,
                             const StateValues& now)
    : QDialog(parent), versions_(versions) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("History of %1").arg(fileName));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(versions.empty() ? QStringLiteral("No earlier version of this state is kept.")
                                              : QStringLiteral("Earlier versions, newest first:"),
                             this);
  layout->addWidget(caption);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lstVersions"));
  caption->setBuddy(list_);
  for (const Version& version : versions) {
    auto* item = new QListWidgetItem(LineOf(version, now), list_);
    // Clearing ItemIsEnabled keeps the row visible but unselectable; the loop below skips such
    // rows when it picks the starting row.
    if (version.entry.damaged) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  restore_ = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::AcceptRole);
  restore_->setObjectName(QStringLiteral("cmdRestore"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
  layout->addWidget(buttons);
  // The row is -1 when the list is empty or no row is current, and then Restore stays disabled.
  const auto choosable = [this] {
    const int row = list_->currentRow();
    restore_->setEnabled(row >= 0 && !versions_[static_cast<std::size_t>(row)].entry.damaged);
  };
  connect(list_, &QListWidget::currentRowChanged, this, choosable);
  // Activating a row with a double-click or Enter accepts only under the same rule as the Restore
  // button.
  connect(list_, &QListWidget::itemActivated, this, [this] {
    if (restore_->isEnabled()) accept();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Starts on the first version that can be restored: if row 0 is damaged and row 1 is not, row 1
  // is chosen.
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->flags() & Qt::ItemIsEnabled) {
      list_->setCurrentRow(row);
      break;
    }
  // Called directly because no row change may have been signalled, for example when every version
  // is damaged.
  choosable();
  resize(560, 300);
}

std::optional<int> HistoryDialog::Chosen() const {
  const int row = list_->currentRow();
  if (result() != QDialog::Accepted || row < 0) return std::nullopt;
  return versions_[static_cast<std::size_t>(row)].number;
}

} // namespace orlen2
