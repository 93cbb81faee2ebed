// The documents that list the formats name every format the program
// edits: the README's table of formats and both manual pages. A unit added
// without a word in them fails here.
#include "formats/extensions.h"
#include "formats/format.h"

#include <QFile>
#include <QtTest>

using namespace orlen2;

namespace {

QString Document(const QString& name) {
  QFile file(QStringLiteral(ORLEN2_SOURCE_DIR "/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The README's table of formats: its rows, from the header "| emulator |"
// to the first line that is no row.
QString FormatTable(const QString& readme) {
  const QStringList lines = readme.split(QLatin1Char('\n'));
  QStringList rows;
  bool inTable = false;
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("| emulator |")))
      inTable = true;
    else if (inTable && !line.startsWith(QLatin1Char('|')))
      break;
    if (inTable) rows.append(line);
  }
  return rows.join(QLatin1Char('\n'));
}

} // namespace

class TestFormatDocuments : public QObject {
  Q_OBJECT

private slots:
  void everyFormatIsNamed_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("README.md's table of formats") << FormatTable(Document(QStringLiteral("README.md")));
    QTest::newRow("orlen2-state.1") << Document(QStringLiteral("packaging/orlen2-state.1"));
    QTest::newRow("orlen2-editor.1") << Document(QStringLiteral("packaging/orlen2-editor.1"));
  }
  void everyFormatIsNamed() {
    QFETCH(QString, text);
    QVERIFY2(!text.isEmpty(), "the document is missing, or has no table of formats");
    const std::vector<const FormatDescriptor*> formats = StateNameTable();
    QVERIFY(formats.size() >= 9);
    for (const FormatDescriptor* format : formats) {
      const QString name = QString::fromUtf8(format->name.data(), static_cast<int>(format->name.size()));
      QVERIFY2(text.contains(name, Qt::CaseInsensitive), qPrintable(name + " is not named"));
    }
  }
};

QTEST_GUILESS_MAIN(TestFormatDocuments)
#include "test_format_documents.moc"
