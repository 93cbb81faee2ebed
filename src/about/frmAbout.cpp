#include "about/frmAbout.h"

#include "widgets/fixed_window.h"
#include "orlen2_version.h"

#include "about-16.xpm"
#include "about-32.xpm"
#include "orlen2-editor.xpm"

#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

const QString frmAbout::kCaption = QStringLiteral("About Orlen 2 [nes] Save State Editor v" ORLEN2_CAPTION_VERSION);
const QString frmAbout::kTitle = QStringLiteral("About: Orlen 2 (nes) S.S.E");
const QString frmAbout::kNote =
    QStringLiteral("The bottom of the list, that\u00B4s right! "
                   "Next in the series comes an editor for another adventure of the same age. "
                   "I will continue coding editors as long as I have enough time. "
                   "I hope you like this!\n"
                   "More editors of the series wait on our home page:\n"
                   "\n"
                   "https://orlen2-editor.example/\n"
                   "\n"
                   "The Orlen 2 Editor team\n");

namespace {

// Haettenschweiler where it is installed; elsewhere the nearest condensed,
// heavy sans-serif.
QFont TitleFont(qreal points) {
  QFont font;
  font.setFamilies({QStringLiteral("Haettenschweiler"), QStringLiteral("Impact"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Arial Narrow")});
  font.setStyleHint(QFont::SansSerif);
  font.setStretch(QFont::Condensed);
  if (QFontInfo(font).family() != QLatin1String("Haettenschweiler")) font.setWeight(QFont::Black);
  font.setPointSizeF(points);
  return font;
}

QPalette WhiteOnBlack(QPalette palette) {
  for (const auto role : {QPalette::Window, QPalette::Base}) palette.setColor(role, Qt::black);
  for (const auto role : {QPalette::WindowText, QPalette::Text}) palette.setColor(role, Qt::white);
  return palette;
}

} // namespace

frmAbout::frmAbout(QWidget* owner) : QDialog(owner, orlen2::FixedWindowFlags(Qt::Dialog)) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(kCaption);
  setWindowIcon(orlen2::WindowIcon(about_32_xpm, about_16_xpm));
  setModal(true);
  setFixedSize(375, 168);
  setPalette(WhiteOnBlack(palette()));
  setAutoFillBackground(true);

  QLabel* title = lblAbout[0] = new QLabel(kTitle, this);
  title->setObjectName(QStringLiteral("lblAbout_0"));
  title->setPalette(WhiteOnBlack(title->palette()));
  // The label sizes itself to its caption; a wider stand-in font shrinks
  // until the title fits beside the picture.
  QFont font = TitleFont(26.25);
  while (QFontMetrics(font).horizontalAdvance(kTitle) > 293 && font.pointSizeF() > 8)
    font.setPointSizeF(font.pointSizeF() - 0.75);
  title->setFont(font);
  title->move(8, 8);
  title->adjustSize();

  txtAbout = new QPlainTextEdit(kNote, this);
  txtAbout->setObjectName(QStringLiteral("txtAbout"));
  txtAbout->setGeometry(8, 64, 361, 97);
  txtAbout->setReadOnly(true);
  txtAbout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtAbout->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txtAbout->setPalette(WhiteOnBlack(txtAbout->palette()));
  txtAbout->setFont(TitleFont(9.75));

  imgAbout = new QLabel(this);
  imgAbout->setObjectName(QStringLiteral("imgAbout"));
  imgAbout->setGeometry(336, 8, 33, 49);
  imgAbout->setScaledContents(true);
  imgAbout->setPixmap(QPixmap(orlen2_editor_xpm));

  // Names for screen readers: the picture has no text of its own.
  title->setAccessibleName(kTitle);
  txtAbout->setAccessibleName(QStringLiteral("About this program"));
  imgAbout->setAccessibleName(QStringLiteral("Orlen 2 Editor icon"));
}

void frmAbout::showEvent(QShowEvent* event) {
  // Each showing starts at the top of the note.
  txtAbout->moveCursor(QTextCursor::Start);
  txtAbout->verticalScrollBar()->setValue(0);
  QDialog::showEvent(event);
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
  // Only the close button or the system menu closes the window; Enter and
  // Esc do nothing.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
