// The documents that list the formats name every format the program
// edits, by its whole name, and every extension its unit holds: the
// README's table of formats, both manual pages and the tool's help. A unit
// added, or an extension, without a word in them fails here.
#include "formats/extensions.h"
#include "formats/format.h"
#include "formats/libretro_cores.h"
#include "formats/units.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace orlen2;

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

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

// The extensions a text names: each written out (".fcs", "Game.state.auto"),
// and each run written as "X0 to X9" (".fc0 to .fc9": .fc0 ... .fc9). A
// backup's ending ("-bak.fc0") is no extension of its own.
QSet<QString> NamedExtensions(QString text) {
  // As the README (`*.fc0` to `*.fc9`) and the manual pages (.BR .fc0 " to " .fc9) write them.
  text.remove(QLatin1Char('`'))
      .replace(QLatin1String("*."), QLatin1String("."))
      .replace(QLatin1String("\" to \""), QLatin1String(" to "));
  QSet<QString> named;
  static const QRegularExpression run(QStringLiteral(R"((\.[a-z][a-z.]*?)(\d)\s+to\s+\S*?\1(\d)\b)"));
  for (auto it = run.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    for (int digit = match.captured(2).toInt(); digit <= match.captured(3).toInt(); ++digit)
      named.insert(match.captured(1) + QString::number(digit));
  }
  static const QRegularExpression one(QStringLiteral(R"((?<!-bak)\.[a-z][\w.]*\b)"));
  for (auto it = one.globalMatch(text); it.hasNext();) named.insert(it.next().captured(0));
  return named;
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
    const QSet<QString> named = NamedExtensions(text);
    for (const FormatDescriptor* format : formats) {
      const QString name = QString::fromUtf8(format->name.data(), static_cast<int>(format->name.size()));
      // The whole name, as written, or its plural: "Mesen" is not named by
      // "Mesen 2", "libretro core" is by "libretro cores".
      const QRegularExpression whole(
          QStringLiteral(R"((?<![\w-])%1s?(?![\w-]| [0-9]))").arg(QRegularExpression::escape(name)),
          QRegularExpression::CaseInsensitiveOption);
      QVERIFY2(whole.match(text).hasMatch(), qPrintable(name + " is not named"));
      for (const std::string& extension : format->extensions)
        QVERIFY2(named.contains(QString::fromStdString(extension)),
                 qPrintable(name + "'s " + QString::fromStdString(extension) + " is not named"));
    }
  }

  // The tool's list of formats is each unit's own lines: they name every
  // extension its descriptor holds.
  void everyHelpNamesItsExtensions() {
    for (const StateFormat* format : AllFormats()) {
      const FormatDescriptor& descriptor = format->Descriptor();
      const QSet<QString> named =
          NamedExtensions(QString::fromUtf8(descriptor.help.data(), int(descriptor.help.size())));
      for (const std::string& extension : descriptor.extensions)
        QVERIFY2(named.contains(QString::fromStdString(extension)),
                 qPrintable(QString::fromUtf8(descriptor.name.data(), int(descriptor.name.size())) + "'s help lacks " +
                            QString::fromStdString(extension)));
    }
  }

  // What the packages say of the program (a software centre's page, the
  // Debian package's description, its changelog, the desktop's search
  // words, the Windows read-me) names every format's emulator, by the
  // first word of its name ("libretro" for "libretro core").
  void everyFormatIsInThePackagesWords_data() {
    QTest::addColumn<QString>("text");
    const auto between = [](const QString& text, const QString& from, const QString& to) {
      const int start = text.indexOf(from);
      const int end = start < 0 ? -1 : text.indexOf(to, start + from.size());
      return end < 0 ? QString() : text.mid(start, end - start);
    };
    const QString metainfo = Document(QStringLiteral("packaging/org.example.orlen2_editor.metainfo.xml"));
    QTest::newRow("the metainfo's description") << between(metainfo, "<description>", "</description>");
    const QString packaging = Document(QStringLiteral("packaging/CMakeLists.txt"));
    QTest::newRow("the package's description") << between(packaging, "CPACK_PACKAGE_DESCRIPTION\n", "\")");
    QTest::newRow("the changelog") << Document(QStringLiteral("packaging/changelog.in"));
    const QString entry = Document(QStringLiteral("packaging/org.example.orlen2_editor.desktop.in"));
    QTest::newRow("the desktop entry's keywords") << between(entry, "Keywords=", "\n");
    QTest::newRow("the Windows read-me") << Document(QStringLiteral("packaging/windows/README.txt"));
  }
  void everyFormatIsInThePackagesWords() {
    QFETCH(QString, text);
    QVERIFY2(!text.isEmpty(), "the text is missing");
    for (const FormatDescriptor* format : StateNameTable()) {
      const QString name = QString::fromUtf8(format->name.data(), int(format->name.size())).section(' ', 0, 0);
      QVERIFY2(text.contains(QRegularExpression("\\b" + QRegularExpression::escape(name) + "\\b")), qPrintable(name));
    }
  }

  // The states folders the Open dialog looks for (the descriptors') are
  // the ones the README and the Windows read-me give: on Linux each
  // emulator's first folder, as a player writes it ("~/.fceux/fcs"), and
  // the variables that move them; on Windows every folder, with the
  // program it lies beside or the variable it follows.
  void everyStatesFolderIsNamed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("windows");
    const QString readme = Document(QStringLiteral("README.md"));
    QTest::newRow("README.md, Linux") << readme << false;
    const int windows = readme.indexOf("where its Windows build keeps states");
    QTest::newRow("README.md, Windows") << (windows < 0 ? QString() : readme.mid(windows, 1200)) << true;
    QTest::newRow("the Windows read-me") << Document(QStringLiteral("packaging/windows/README.txt")) << true;
  }
  void everyStatesFolderIsNamed() {
    QFETCH(QString, text);
    QFETCH(bool, windows);
    QVERIFY2(!text.isEmpty(), "the text is missing");
    const auto named = [&text](const QString& words) {
      QVERIFY2(text.contains(words, Qt::CaseInsensitive), qPrintable(words + " is not named"));
    };
    using Under = StatesFolder::Under;
    for (const StateFormat* format : AllFormats()) {
      const FormatDescriptor& descriptor = format->Descriptor();
      if (!windows) {
        if (descriptor.linuxFolders.empty()) continue;
        const StatesFolder& first = descriptor.linuxFolders.front();
        const QString path = Text(first.path);
        const QString base = first.under == Under::Config     ? QStringLiteral("~/.config/")
                             : first.under == Under::Data     ? QStringLiteral("~/.local/share/")
                             : first.under == Under::Variable ? "~/" + Text(first.fallback) + "/"
                                                              : QStringLiteral("~/");
        named(base + path);
        for (const StatesFolder& folder : descriptor.linuxFolders)
          if (folder.under == Under::Variable) named("$" + Text(folder.variable));
        continue;
      }
      for (const StatesFolder& folder : descriptor.windowsFolders) {
        const QString path = Text(folder.path).replace('/', '\\');
        const QString variable = Text(folder.variable);
        if (folder.under == Under::Variable)
          named("%" + variable + "%\\" + path);
        else if (folder.under == Under::Documents)
          named("Documents\\" + path);
        else if (folder.under == Under::Program)
          named(path), named(variable);
      }
    }
  }

  // The libretro cores the program edits are named wherever the formats
  // are: a core added to the table without a word in them fails here.
  void everyCoreIsNamed_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("README.md's table of formats") << FormatTable(Document(QStringLiteral("README.md")));
    QTest::newRow("orlen2-state.1") << Document(QStringLiteral("packaging/orlen2-state.1"));
    QTest::newRow("orlen2-editor.1") << Document(QStringLiteral("packaging/orlen2-editor.1"));
    for (const StateFormat* format : AllFormats())
      if (format->Descriptor().help.find("core") != std::string_view::npos)
        QTest::newRow(qPrintable(QString::fromUtf8(format->Name().data(), int(format->Name().size())) + "'s help"))
            << QString::fromUtf8(format->Descriptor().help.data(), int(format->Descriptor().help.size()));
  }
  void everyCoreIsNamed() {
    QFETCH(QString, text);
    QVERIFY(!text.isEmpty());
    for (const LibretroCore& core : LibretroCores()) {
      const QString name = QString::fromUtf8(core.name.data(), int(core.name.size()));
      QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name))), qPrintable(name));
    }
  }

  // The manual page names every emulator whose states the tool refuses by
  // name, as the tool's help does (made from the same list).
  void everyRefusedEmulatorIsNamed() {
    const QString page = Document(QStringLiteral("packaging/orlen2-state.1")).simplified();
    QVERIFY(!page.isEmpty());
    for (const std::string_view program : RefusedEmulators()) {
      const QString name = QString::fromUtf8(program.data(), int(program.size()));
      QVERIFY2(page.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)))),
               qPrintable(name));
    }
  }

  // A state is named as "an FCEUX" only when its header is found
  // overwritten: a unit that gives signs after its header names its state,
  // and one that gives none names nothing no message would show.
  void aStateIsNamedWhereItsHeaderCanBeOverwritten() {
    for (const StateFormat* format : AllFormats()) {
      const FormatDescriptor& descriptor = format->Descriptor();
      QVERIFY2(descriptor.what.empty() == descriptor.afterHeader.empty(),
               qPrintable(QString::fromUtf8(descriptor.name.data(), int(descriptor.name.size()))));
    }
  }
};

QTEST_GUILESS_MAIN(TestFormatDocuments)
#include "test_format_documents.moc"
