// The command-line tool, run as its own program on real files in a
// temporary folder: what it prints, what it writes, and what it refuses.
#include "platform/history_store.h"
#include "support.h"
#include "orlen2_version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <optional>
#include <unistd.h>

using namespace testing;

namespace {

const QString kTool = QStringLiteral(ORLEN2_STATE_BIN);

struct Outcome {
  int exitCode = -1; // -1: crashed or never ran
  QByteArray out;
  QByteArray err;
};

Outcome RunProgram(const QString& program, const QStringList& args, const QString& workDir) {
  QProcess process;
  process.setWorkingDirectory(workDir);
  process.start(program, args);
  Outcome outcome;
  if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) return outcome;
  outcome.out = process.readAllStandardOutput();
  outcome.err = process.readAllStandardError();
  if (process.exitStatus() == QProcess::NormalExit) outcome.exitCode = process.exitCode();
  return outcome;
}

// The arguments with every "FILE" replaced by `file`.
QStringList With(QStringList args, const QString& file) {
  for (QString& arg : args)
    if (arg == "FILE") arg = file;
  return args;
}

// The values a fixture holds, where they are, and how the tool names them.
struct Stored {
  int position;
  int value;
  const char* label;
  const char* key;
};
const Stored kFixture[] = {
    {kRam + 0x700, 12, "Lives:", "lives"}, // more than set accepts, as a game can leave it
    {kRam + 0x774, 200, "Life:", "life"},
    {kRam + 0x773, 37, "Magic:", "magic"},
    {kRam + 0x777, 3, "Sword Level:", "sword_level"},
    {kRam + 0x779, 5, "Life Level:", "life_level"},
    {kRam + 0x778, 7, "Magic Level:", "magic_level"},
    {kRam + 0x783, 8, "# of Life Potions:", "life_potions"},
    {kRam + 0x784, 0, "# of Magic Containers:", "magic_containers"},
};

// Positions and the bytes expected there.
using Changes = QMap<int, int>;

void SetRun(QByteArray& bytes, int first, int value) {
  for (int p = first; p < first + 8; ++p) SetByte(bytes, p, value);
}

// A 16 KiB save state holding kFixture, the spells run complete, the items
// run with one byte off, and the Thrust marker.
QByteArray Fixture() {
  QByteArray bytes = RandomBytes(16384, 42);
  for (const Stored& stored : kFixture) SetByte(bytes, stored.position, stored.value);
  SetRun(bytes, kRam + 0x77B, 1);
  SetRun(bytes, kRam + 0x785, 1);
  SetByte(bytes, kRam + 0x788, 2);
  SetByte(bytes, kRam + 0x796, 20);
  return bytes;
}

// The shortest file load accepts, every field 0: no items run, no marker.
QByteArray ShortZeros() {
  QByteArray bytes = RandomBytes(kRam + 0x785, 43);
  for (const Stored& stored : kFixture) SetByte(bytes, stored.position, 0);
  SetRun(bytes, kRam + 0x77B, 0);
  return bytes;
}

QJsonObject Expected(const QString& file, bool zeros) {
  QJsonObject object{{"file", file}, {"format", "Nesticle"}, {"emulator", "nesticle"}, {"variant", ""}};
  for (const Stored& stored : kFixture) object.insert(stored.key, zeros ? 0 : stored.value);
  object.insert("all_spells", !zeros);
  object.insert("all_items", false);
  object.insert("thrust", !zeros);
  return object;
}

// show's text output as blocks: the header (empty without one) and the
// label/value pairs beneath it.
using Pair = QPair<QString, QString>;
using Pairs = QList<Pair>;
QList<QPair<QString, Pairs>> TextBlocks(const QByteArray& out) {
  QList<QPair<QString, Pairs>> blocks;
  for (const QString& line : QString::fromUtf8(out).split('\n')) {
    if (line.isEmpty()) continue;
    if (line.startsWith("==> ") && line.endsWith(" <==")) {
      blocks.append({line.mid(4, line.size() - 8), {}});
      continue;
    }
    if (blocks.isEmpty()) blocks.append({QString(), {}});
    const qsizetype colon = line.indexOf(':');
    blocks.last().second.append(Pair(line.left(colon + 1), line.mid(colon + 1).trimmed()));
  }
  return blocks;
}

Pairs ExpectedText(bool zeros) {
  Pairs pairs{Pair("Format:", "Nesticle")};
  for (const Stored& stored : kFixture) pairs.append(Pair(stored.label, QString::number(zeros ? 0 : stored.value)));
  pairs.append(Pair("All spells:", zeros ? "no" : "yes"));
  pairs.append(Pair("All items:", "no"));
  pairs.append(Pair("Thrust:", zeros ? "no" : "yes"));
  return pairs;
}

} // namespace

class TestCli : public QObject, public ScratchFolder {
  Q_OBJECT

  QString toolCopy_; // a copy of the tool the unprivileged user may run

  Outcome Run(const QStringList& args) const { return RunProgram(kTool, args, Folder()); }

  // Runs the tool as the user "nobody" when the tests run as root, since
  // root ignores permission bits; nothing when no tool for that is found.
  std::optional<Outcome> RunUnprivileged(const QStringList& args) const {
    if (geteuid() != 0) return Run(args);
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (!setpriv.isEmpty())
      return RunProgram(setpriv, QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", toolCopy_} + args,
                        Folder());
    const QString runuser = QStandardPaths::findExecutable("runuser");
    if (!runuser.isEmpty()) return RunProgram(runuser, QStringList{"-u", "nobody", "--", toolCopy_} + args, Folder());
    return std::nullopt;
  }

  // A file, folder or missing name at `path`, as a case asks for.
  void Prepare(const QString& kind, const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (kind == "folder") QVERIFY(QDir().mkdir(path));
    if (kind == "file" || kind == "read-only") WriteFile(path, bytes);
    if (kind == "read-only") QVERIFY(MakeReadOnly(path));
  }

private slots:
  void initTestCase() {
    QVERIFY(QFileInfo(kTool).isExecutable());
    // Let an unprivileged user run the tool from the folder.
    toolCopy_ = Path("orlen2-state");
    QVERIFY(QFile::copy(kTool, toolCopy_));
    QVERIFY(QFile::setPermissions(toolCopy_, QFileDevice::Permissions(0x7755)));
    // The history of this run's states, apart from every other run's.
    qputenv("XDG_STATE_HOME", QFile::encodeName(Path("state")));
  }

  // Every emulator's state, as the real emulator wrote it: show names the
  // format and reads the test program's RAM; set changes what it is told
  // to and the state reads back with it.
  void everyFormatShowsAndSets_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("format");
    QTest::newRow("FCEUX compressed") << "fceux/orlen2-test-compressed.fc0"
                                      << "FCEUX (compressed)";
    QTest::newRow("FCEUX stored") << "fceux/orlen2-test-stored.fc0"
                                  << "FCEUX (uncompressed)";
    QTest::newRow("RetroArch compressed") << "retroarch/orlen2-test-rzip.state"
                                          << "RetroArch, Nestopia core (compressed)";
    QTest::newRow("RetroArch plain") << "retroarch/orlen2-test-plain.state"
                                     << "RetroArch, Nestopia core (uncompressed)";
    QTest::newRow("RetroArch FCEUmm compressed") << "retroarch-cores/fceumm-rzip.state"
                                                 << "RetroArch, FCEUmm core (compressed)";
    QTest::newRow("RetroArch FCEUmm plain") << "retroarch-cores/fceumm-plain.state"
                                            << "RetroArch, FCEUmm core (uncompressed)";
    QTest::newRow("RetroArch QuickNES compressed") << "retroarch-cores/quicknes-rzip.state"
                                                   << "RetroArch, QuickNES core (compressed)";
    QTest::newRow("RetroArch QuickNES plain") << "retroarch-cores/quicknes-plain.state"
                                              << "RetroArch, QuickNES core (uncompressed)";
    QTest::newRow("RetroArch Mesen compressed") << "retroarch-cores/mesen-rzip.state"
                                                << "RetroArch, Mesen core (compressed)";
    QTest::newRow("RetroArch Mesen plain") << "retroarch-cores/mesen-plain.state"
                                           << "RetroArch, Mesen core (uncompressed)";
    QTest::newRow("Nestopia") << "nestopia/orlen2-test.nst"
                              << "Nestopia (uncompressed)";
    QTest::newRow("Nestopia, zlib") << "nestopia/orlen2-test-zlib.nst"
                                    << "Nestopia (compressed)";
    QTest::newRow("Mednafen slot, gzip") << "mednafen/orlen2-test-gzip.mc0"
                                         << "Mednafen (compressed)";
    QTest::newRow("Mednafen automatic, gzip") << "mednafen/orlen2-test-gzip.mca"
                                              << "Mednafen (compressed)";
    QTest::newRow("Mednafen automatic, plain") << "mednafen/orlen2-test-plain.mca"
                                               << "Mednafen (uncompressed)";
    QTest::newRow("Mesen 2 compressed") << "mesen/mesen-2.1.1-compressed.mss"
                                        << "Mesen 2 (compressed)";
    QTest::newRow("Mesen 2 stored") << "mesen/mesen-2.1.1-stored.mss"
                                    << "Mesen 2 (uncompressed)";
    QTest::newRow("VirtuaNES") << "virtuanes/orlen2-test.st0"
                               << "VirtuaNES";
    QTest::newRow("Nintendulator") << "nintendulator/orlen2-test.ns0"
                                   << "Nintendulator";
  }
  void everyFormatShowsAndSets() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    const QString name = "state-" + QFileInfo(fixture).fileName();
    WriteFile(Path(name), ReadFile(QStringLiteral(ORLEN2_FIXTURES "/") + fixture));
    const auto show = [&] {
      const Outcome run = Run({"show", "--json", name});
      return run.exitCode == 0 ? QJsonDocument::fromJson(run.out).array().at(0).toObject() : QJsonObject();
    };
    QJsonObject before = show();
    QCOMPARE(before.value("format").toString(), format);
    QCOMPARE(before.value("lives").toInt(), 0x5A); // the test program's pattern: $0700+i holds i XOR $5A
    QCOMPARE(before.value("life").toInt(), 0x2E);
    QCOMPARE(before.value("magic_containers").toInt(), 0x84 ^ 0x5A);
    QCOMPARE(before.value("thrust").toBool(), false);

    const Outcome set = Run({"set", name, "--lives", "9", "--life-potions", "8", "--all-items", "--thrust"});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(set.err, QByteArray());
    QJsonObject after = show();
    QJsonObject expected = before;
    expected.insert("lives", 9);
    expected.insert("life_potions", 8);
    expected.insert("all_items", true);
    expected.insert("thrust", true);
    QCOMPARE(after, expected);
  }

  void showPrintsTheValues_data() {
    QTest::addColumn<bool>("two");
    QTest::newRow("one file, no header") << false;
    QTest::newRow("two files, a header each") << true;
  }
  void showPrintsTheValues() {
    QFETCH(bool, two);
    WriteFile(Path("fixture.st0"), Fixture());
    WriteFile(Path("zeros.st1"), ShortZeros());
    const Outcome run = Run(two ? QStringList{"show", "fixture.st0", "zeros.st1"} : QStringList{"show", "fixture.st0"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QList<QPair<QString, Pairs>> expected{{two ? "fixture.st0" : "", ExpectedText(false)}};
    if (two) expected.append({"zeros.st1", ExpectedText(true)});
    QCOMPARE(TextBlocks(run.out), expected);
  }

  void showJsonParsesBack() {
    WriteFile(Path("fixture.st0"), Fixture());
    WriteFile(Path("zeros.st1"), ShortZeros());
    const Outcome run = Run({"show", "--json", "fixture.st0", "zeros.st1"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // Exact types too: a number printed as "12" text or a flag as "yes" differs.
    QCOMPARE(document.array(), (QJsonArray{Expected("fixture.st0", false), Expected("zeros.st1", true)}));
  }

  // The runs count only when all eight bytes are 1 and the marker only
  // when it is 20; what lies past the end of a short file is not set.
  void showReadsRunsAndMarker_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("position"); // a byte to spoil; 0: none
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("spells");
    QTest::addColumn<bool>("items");
    QTest::addColumn<bool>("thrust");
    QTest::newRow("all set") << 16384 << 0 << 0 << true << true << true;
    QTest::newRow("first spells byte 0") << 16384 << kRam + 0x77B << 0 << false << true << true;
    QTest::newRow("last spells byte 2") << 16384 << kRam + 0x782 << 2 << false << true << true;
    QTest::newRow("first items byte 255") << 16384 << kRam + 0x785 << 255 << true << false << true;
    QTest::newRow("last items byte 0") << 16384 << kRam + 0x78C << 0 << true << false << true;
    QTest::newRow("marker 21") << 16384 << kRam + 0x796 << 21 << true << true << false;
    QTest::newRow("marker 1") << 16384 << kRam + 0x796 << 1 << true << true << false;
    QTest::newRow("byte before a run does not count") << 16384 << kRam + 0x77A << 7 << true << true << true;
    QTest::newRow("shortest loadable file") << kRam + 0x785 << 0 << 0 << true << false << false;
    QTest::newRow("items run cut short") << kRam + 0x78C << 0 << 0 << true << false << false;
    QTest::newRow("items run just fits") << kRam + 0x78D << 0 << 0 << true << true << false;
    QTest::newRow("marker one past the end") << kRam + 0x796 << 0 << 0 << true << true << false;
    QTest::newRow("marker is the last byte") << kRam + 0x797 << 0 << 0 << true << true << true;
  }
  void showReadsRunsAndMarker() {
    QFETCH(int, size);
    QFETCH(int, position);
    QFETCH(int, value);
    QFETCH(bool, spells);
    QFETCH(bool, items);
    QFETCH(bool, thrust);
    QByteArray bytes = Fixture();
    SetByte(bytes, kRam + 0x788, 1);
    if (position) SetByte(bytes, position, value);
    bytes.truncate(size);
    WriteFile(Path("flags.st2"), bytes);
    const Outcome run = Run({"show", "--json", "flags.st2"});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(run.out).array().at(0).toObject();
    QCOMPARE(object.value("all_spells"), QJsonValue(spells));
    QCOMPARE(object.value("all_items"), QJsonValue(items));
    QCOMPARE(object.value("thrust"), QJsonValue(thrust));
    QCOMPARE(ReadFile(Path("flags.st2")), bytes);
  }

  // Names arrive as bytes: the shell makes them from printf escapes, and
  // the output must stay valid UTF-8 and parse back to what was meant.
  void showJsonEscapesNames_data() {
    QTest::addColumn<QString>("format"); // printf format of the name
    QTest::addColumn<QString>("name");   // as the JSON must give it back
    const QString bad(QChar(0xFFFD));    // what each stray byte turns into
    QTest::newRow("quote and backslash") << "a\"b\\\\c"
                                         << "a\"b\\c";
    QTest::newRow("line feed and tab") << "a\\nb\\tc"
                                       << "a\nb\tc";
    QTest::newRow("other controls") << "a\\001b\\037c\\177d\\rz" << QString("a\001b\037c\177d\rz");
    QTest::newRow("valid UTF-8") << "\\303\\251t\\342\\202\\254\\360\\237\\230\\200"
                                 << QString::fromUtf8("\303\251t\342\202\254\360\237\230\200");
    QTest::newRow("stray byte") << "a\\377b"
                                << "a" + bad + "b";
    QTest::newRow("cut sequence") << "a\\303(z"
                                  << "a" + bad + "(z";
    QTest::newRow("overlong slash") << "\\300\\257x" << bad + bad + "x";
    QTest::newRow("surrogate") << "\\355\\240\\200x" << bad + bad + bad + "x";
    QTest::newRow("above U+10FFFF") << "\\364\\220\\200\\200x" << bad + bad + bad + bad + "x";
  }
  void showJsonEscapesNames() {
    QFETCH(QString, format);
    QFETCH(QString, name);
    // The odd characters before a Nesticle slot's extension, which a state
    // with no header of its own needs.
    format += ".st3";
    name += ".st3";
    WriteFile(Path("source.st3"), Fixture());
    const QString script = "name=$(printf \"$1\") && cp source.st3 \"$name\" && \"$0\" show --json \"$name\"; "
                           "status=$?; rm -f \"$name\"; exit $status";
    const Outcome run = RunProgram("/bin/sh", {"-c", script, kTool, format}, Folder());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isValidUtf8());
    // JSON allows no raw control character; the output's only one is the line feed between entries.
    for (const char c : run.out) QVERIFY2(static_cast<uchar>(c) >= 0x20 || c == '\n', run.out.toHex(' ').constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + run.out));
    QCOMPARE(document.array().at(0).toObject(), Expected(name, false));
  }

  // Every case starts from the fixture and must give it back with exactly
  // the listed bytes changed. The unnamed fields keep even out-of-range
  // bytes (lives 12, sword 200).
  void setWritesOnlyWhatIsNamed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Changes>("changes");
    Changes spells;
    Changes items;
    for (int p = 0; p < 8; ++p) {
      spells[kRam + 0x77B + p] = 1;
      items[kRam + 0x785 + p] = 1;
    }
    Changes all = spells;
    all.insert(items);
    all.insert(Changes{{kRam + 0x700, 9},
                       {kRam + 0x774, 255},
                       {kRam + 0x773, 0},
                       {kRam + 0x777, 8},
                       {kRam + 0x779, 1},
                       {kRam + 0x778, 2},
                       {kRam + 0x783, 0},
                       {kRam + 0x784, 8},
                       {kRam + 0x796, 20}});
    const QString s = "save.st4";
    QTest::newRow("lives") << s << QStringList{"set", "FILE", "--lives", "3"} << Changes{{kRam + 0x700, 3}};
    QTest::newRow("lives 0, with =") << s << QStringList{"set", "FILE", "--lives=0"} << Changes{{kRam + 0x700, 0}};
    QTest::newRow("life") << s << QStringList{"set", "FILE", "--life", "255"} << Changes{{kRam + 0x774, 255}};
    QTest::newRow("magic") << s << QStringList{"set", "FILE", "--magic", "0"} << Changes{{kRam + 0x773, 0}};
    QTest::newRow("sword") << s << QStringList{"set", "FILE", "--sword", "8"} << Changes{{kRam + 0x777, 8}};
    QTest::newRow("life level") << s << QStringList{"set", "FILE", "--life-level", "1"} << Changes{{kRam + 0x779, 1}};
    QTest::newRow("magic level") << s << QStringList{"set", "FILE", "--magic-level", "2"} << Changes{{kRam + 0x778, 2}};
    QTest::newRow("life potions") << s << QStringList{"set", "FILE", "--life-potions=4"} << Changes{{kRam + 0x783, 4}};
    QTest::newRow("magic containers") << s << QStringList{"set", "FILE", "--magic-containers", "6"}
                                      << Changes{{kRam + 0x784, 6}};
    QTest::newRow("leading zeros") << s << QStringList{"set", "FILE", "--life", "007"} << Changes{{kRam + 0x774, 7}};
    QTest::newRow("value already there") << s << QStringList{"set", "FILE", "--life-level", "0"}
                                         << Changes{{kRam + 0x779, 0}};
    QTest::newRow("all spells") << s << QStringList{"set", "FILE", "--all-spells"} << spells;
    QTest::newRow("all items") << s << QStringList{"set", "FILE", "--all-items"} << items;
    QTest::newRow("thrust") << s << QStringList{"set", "FILE", "--thrust"} << Changes{{kRam + 0x796, 20}};
    QTest::newRow("everything, options first")
        << s
        << QString("set --thrust --lives 9 --life=255 --magic 0 --sword 8 --life-level 1 --magic-level 2 --all-items "
                   "--life-potions 0 --magic-containers 8 --all-spells FILE")
               .split(' ')
        << all;
    QTest::newRow("name like an option after --")
        << "--odd.st4" << QStringList{"set", "--sword", "1", "--", "FILE"} << Changes{{kRam + 0x777, 1}};
  }
  // A lone dash is a file's name, not standard input: the tool reads the
  // file "-", which holds a Nesticle state under no Nesticle name, and
  // refuses it by that name, changing nothing.
  void loneDashIsAName() {
    WriteFile(Path("-"), Fixture());
    const Outcome run = Run({"set", "-", "--sword", "1"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("orlen2-state: -: ") && run.err.contains("it is not a Nesticle state"),
             run.err.constData());
    QCOMPARE(ReadFile(Path("-")), Fixture());
  }

  void setWritesOnlyWhatIsNamed() {
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(Changes, changes);
    QByteArray before = Fixture();
    SetByte(before, kRam + 0x777, 200); // out of range, and kept unless named
    SetByte(before, kRam + 0x779, 0);
    SetRun(before, kRam + 0x77B, 0); // no run set yet
    SetRun(before, kRam + 0x785, 0);
    SetByte(before, kRam + 0x796, 19);
    WriteFile(Path(name), before);
    const Outcome run = Run(With(args, name));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray());
    QByteArray expected = before;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) SetByte(expected, it.key(), it.value());
    const QByteArray after = ReadFile(Path(name));
    for (int position : Differences(expected, after))
      qWarning("byte %d is %d, not %d", position, ByteAt(after, position), ByteAt(expected, position));
    QCOMPARE(after, expected);
    QFile::remove(Path(name));
  }

  // Every refusal: the documented exit status, a message on standard
  // error, nothing on standard output, and the file byte for byte as it was.
  void refusalsChangeNothing_data() {
    QTest::addColumn<QString>("kind"); // file, folder, missing, read-only
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const auto usage = [](const char* tag, const QStringList& args, const QString& message) {
      QTest::newRow(tag) << "file" << 16384 << args << 2 << message;
    };
    usage("lives 10", {"set", "FILE", "--lives", "10"}, "--lives takes a whole number from 0 to 9, not \"10\"");
    usage("life 256", {"set", "FILE", "--life", "256"}, "from 0 to 255");
    usage("magic 256", {"set", "FILE", "--magic=256"}, "from 0 to 255");
    usage("sword 9", {"set", "FILE", "--sword", "9"}, "from 0 to 8");
    usage("life level 9", {"set", "FILE", "--life-level", "9"}, "from 0 to 8");
    usage("magic level 9", {"set", "FILE", "--magic-level", "9"}, "from 0 to 8");
    usage("life potions 9", {"set", "FILE", "--life-potions", "9"}, "from 0 to 8");
    usage("magic containers 9", {"set", "FILE", "--magic-containers", "9"}, "from 0 to 8");
    usage("negative", {"set", "FILE", "--life", "-1"}, "not \"-1\"");
    usage("plus sign", {"set", "FILE", "--life", "+1"}, "not \"+1\"");
    usage("leading blank", {"set", "FILE", "--life", " 1"}, "not \" 1\"");
    usage("trailing blank", {"set", "FILE", "--life", "1 "}, "not \"1 \"");
    usage("decimal point", {"set", "FILE", "--life", "1.0"}, "not \"1.0\"");
    usage("hexadecimal", {"set", "FILE", "--life", "&H1"}, "not \"&H1\"");
    usage("trailing letter", {"set", "FILE", "--life", "8a"}, "not \"8a\"");
    usage("empty value", {"set", "FILE", "--life="}, "not \"\"");
    usage("huge value", {"set", "FILE", "--life", "99999999999999999999999"}, "from 0 to 255");
    usage("value missing at the end", {"set", "FILE", "--life"}, "--life needs a value");
    usage("bad value after good ones", {"set", "FILE", "--lives", "1", "--thrust", "--life", "300"}, "from 0 to 255");
    usage("unknown option", {"set", "FILE", "--bogus"}, "unknown option");
    usage("single dash option", {"set", "FILE", "-l", "1"}, "unknown option");
    usage("flag with a value", {"set", "FILE", "--thrust=1"}, "--thrust takes no value");
    usage("option twice", {"set", "FILE", "--lives", "1", "--lives", "2"}, "--lives is given twice");
    usage("flag twice", {"set", "FILE", "--all-items", "--all-items"}, "--all-items is given twice");
    usage("set without a value", {"set", "FILE"}, "at least one value");
    usage("set without a file", {"set", "--lives", "1"}, "no file given");
    usage("empty file name", {"set", "FILE", "", "--lives", "1"}, "empty");
    usage("set option to show", {"show", "FILE", "--lives", "1"}, "unknown option");
    usage("json to set", {"set", "FILE", "--json", "--lives", "1"}, "--json is an option of show");
    usage("show without a file", {"show", "--json"}, "no file given");
    usage("value to restore", {"restore", "FILE", "--lives", "1"}, "unknown option");
    usage("retroarch and a file", {"show", "--retroarch", "FILE"}, "--retroarch takes the place of files");
    usage("retroarch twice", {"set", "--retroarch", "--retroarch=:2", "--lives", "1"}, "--retroarch is given twice");
    usage("retroarch, a host name", {"show", "--retroarch=retroarch.example:1"},
          "--retroarch takes HOST:PORT, an IP address (or localhost) and a port such as 127.0.0.1:55355 or "
          "[::1]:55355, not \"retroarch.example:1\"");
    // Refused as a usage error, like any other address that is none.
    usage("retroarch, IPv4 written short", {"show", "--retroarch=127.1:55355"}, "--retroarch takes HOST:PORT");
    usage("retroarch, port 0", {"show", "--retroarch=:0"}, "--retroarch takes HOST:PORT");
    usage("retroarch, an empty address", {"show", "--retroarch="}, "--retroarch= takes HOST:PORT");
    usage("retroarch without a value", {"set", "--retroarch"}, "at least one value");
    usage("retroarch to restore", {"restore", "--retroarch"}, "unknown option");
    usage("restore without a file", {"restore"}, "no file given");
    usage("history of two files", {"history", "FILE", "FILE"}, "history takes one file");
    usage("undo of two files", {"undo", "FILE", "FILE"}, "undo takes one file");
    usage("history without a file", {"history", "--json"}, "no file given");
    usage("undo to version 0", {"undo", "FILE", "--to", "0"}, "--to takes a version number");
    usage("undo to no number", {"undo", "FILE", "--to=last"}, "not \"last\"");
    usage("undo to without a number", {"undo", "FILE", "--to"}, "--to needs a version number");
    usage("undo to twice", {"undo", "FILE", "--to", "1", "--to=2"}, "--to is given twice");
    usage("to to set", {"set", "FILE", "--lives", "1", "--to", "1"}, "unknown option \"--to\"");
    usage("clear with json", {"history", "FILE", "--clear", "--json"}, "--clear prints nothing");
    usage("no-history to show", {"show", "FILE", "--no-history"}, "unknown option");
    usage("json to undo", {"undo", "FILE", "--json"}, "--json is an option of show and history");
    usage("undo the running game", {"undo", "--retroarch"}, "unknown option");
    usage("unknown command", {"change", "FILE", "--lives", "1"}, "unknown command");
    usage("no command", {}, "no command");

    const auto failure = [](const char* tag, const char* kind, int size, const QStringList& args, const char* message) {
      QTest::newRow(tag) << kind << size << args << 1 << message;
    };
    const QStringList set{"set", "FILE", "--lives", "1"};
    const QStringList show{"show", "FILE"};
    failure("missing, set", "missing", 0, set, "File not found");
    failure("missing, show", "missing", 0, show, "File not found");
    failure("folder, set", "folder", 0, set, "Not a regular file");
    failure("folder, show", "folder", 0, {"show", "--json", "FILE"}, "Not a regular file");
    failure("short file, set", "file", kRam + 0x784, set, "too short");
    failure("short file, show", "file", kRam + 0x784, show, "too short");
    failure("thrust past the end", "file", kRam + 0x796, {"set", "FILE", "--thrust", "--lives", "1"}, "too short");
    failure("items run past the end", "file", kRam + 0x78C, {"set", "FILE", "--all-items"}, "too short");
    failure("read-only file", "read-only", 16384, set, kReadOnlyReason);
    failure("nothing to restore", "file", 16384, {"restore", "FILE"}, "there is no copy to put back");
    failure("nothing to undo", "file", 16384, {"undo", "FILE"},
            "There is no earlier save of this state to take back; it was not changed");
    failure("no such version", "file", 16384, {"undo", "FILE", "--to", "3"}, "There is no version 3 of this state");
    failure("missing, undo", "missing", 0, {"undo", "FILE"}, "File not found");
    failure("missing, history", "missing", 0, {"history", "FILE"}, "File not found");
  }
  void refusalsChangeNothing() {
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString path = Path("refused.st5");
    const QByteArray before = Fixture().left(size);
    Prepare(kind, path, before);
    if (QTest::currentTestFailed()) return;

    std::optional<Outcome> run;
    if (kind == "read-only") {
      run = RunUnprivileged(With(args, path));
      if (!run) QSKIP("no way to run the tool without root's privileges");
    } else {
      run = Run(With(args, path));
    }
    QCOMPARE(run->exitCode, status);
    const QString err = QString::fromUtf8(run->err);
    QVERIFY2(err.contains(message), qPrintable(err));
    // A file failure names the file; a usage error points to the help.
    QVERIFY2(err.startsWith(status == 1 ? "orlen2-state: " + path + ": " : "orlen2-state: "), qPrintable(err));
    if (status == 2) QVERIFY(err.contains("--help"));
    QCOMPARE(run->out, args.contains("--json") && status == 1 ? QByteArray("[]\n") : QByteArray());

    if (kind == "missing") QVERIFY(!QFileInfo::exists(path));
    if (kind == "folder") QVERIFY(QFileInfo(path).isDir());
    if (kind == "file" || kind == "read-only") QCOMPARE(ReadFile(path), before);
  }

  // Each set keeps the state it replaced: history lists the versions and
  // what differs from now; undo goes back a save at a time, to the very
  // bytes first read; an emulator's later save is undone only with --force;
  // --no-history keeps nothing, and --clear forgets.
  void historyAndUndoTakeSavesBack() {
    const QString path = Path("history.st2");
    const QByteArray first = Fixture();
    WriteFile(path, first);
    QCOMPARE(Run({"set", path, "--lives", "5"}).exitCode, 0);
    const QByteArray five = ReadFile(path);
    QCOMPARE(Run({"set", path, "--lives", "6", "--all-items"}).exitCode, 0);

    Outcome listed = Run({"history", path});
    QCOMPARE(listed.exitCode, 0);
    QStringList lines = QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("1   ") &&
                 lines[0].endsWith(
                     QString::fromUtf8("saved over by orlen2-state: Lives 5 \u2192 6; all items off \u2192 on")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith("2   ") &&
                 lines[1].endsWith(QString::fromUtf8("Lives 12 \u2192 6; all items off \u2192 on")),
             qPrintable(lines[1]));
    const Outcome json = Run({"history", "--json", path});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray versions = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions[1].toObject()["version"].toInt(), 2);
    QCOMPARE(versions[1].toObject()["by"].toString(), QString("orlen2-state"));
    QCOMPARE(versions[1].toObject()["lives"].toInt(), 12);
    QCOMPARE(versions[1].toObject()["damaged"].toBool(), false);
    QVERIFY(versions[1].toObject()["saved"].toString().endsWith('Z'));

    Outcome undone = Run({"undo", path});
    QCOMPARE(undone.exitCode, 0);
    QVERIFY2(undone.out.startsWith(QFile::encodeName(path) + ": brought back version 1"), undone.out.constData());
    QCOMPARE(ReadFile(path), five);
    QCOMPARE(Run({"undo", path}).exitCode, 0);
    QCOMPARE(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256),
             QCryptographicHash::hash(first, QCryptographicHash::Sha256));
    QCOMPARE(Run({"undo", path}).exitCode, 1);
    QCOMPARE(Run({"undo", path, "--to", "1"}).exitCode, 0); // the last undo, undone
    QCOMPARE(ReadFile(path), five);

    // The emulator saves to the slot: its save stays, unless --force.
    QByteArray emulators = first;
    emulators[kRam + 0x700] = char(2);
    WriteFile(path, emulators);
    const Outcome refused = Run({"undo", path});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("The file has changed since it was last saved here (an emulator may have saved "
                                  "to it); it was not changed. To bring the earlier version back all the same, run "
                                  "this again with --force"),
             refused.err.constData());
    QCOMPARE(ReadFile(path), emulators);
    QCOMPARE(Run({"undo", "--force", path}).exitCode, 0);
    QCOMPARE(ReadFile(path), first);
    QVERIFY(QString::fromUtf8(Run({"history", path}).out)
                .split('\n')
                .first()
                .endsWith(QString::fromUtf8("saved over by an undo: Lives 2 \u2192 12")));

    const int kept = QString::fromUtf8(Run({"history", path}).out).count('\n');
    QCOMPARE(Run({"set", "--no-history", path, "--lives", "3"}).exitCode, 0);
    QCOMPARE(QString::fromUtf8(Run({"history", path}).out).count('\n'), kept);
    QCOMPARE(Run({"history", "--clear", path}).exitCode, 0);
    listed = Run({"history", path});
    QCOMPARE(listed.out, QByteArray("No earlier version of " + QFile::encodeName(path) + " is kept.\n"));
  }

  // The JSON of every emulator's state, byte for byte as the tool prints
  // it (tests/fixtures/show-json.expected): a change shows in its diff.
  void showJsonOfEveryFixtureIsUnchanged() {
    QStringList names;
    for (QDirIterator it(ORLEN2_FIXTURES, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString name = QDir(ORLEN2_FIXTURES).relativeFilePath(it.next());
      if (name.contains('/') && !name.endsWith(".md")) names.append(name);
    }
    names.sort();
    QCOMPARE(names.size(), 28);
    const Outcome run = RunProgram(kTool, QStringList{"show", "--json"} + names, ORLEN2_FIXTURES);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, ReadFile(QStringLiteral(ORLEN2_FIXTURES "/show-json.expected")));
  }

  // What --json gives a script to compare a state's kind by (its emulator,
  // core and variant) is listed in the help and the manual page: every
  // value the fixtures and a running game give, and no value by its words.
  // The history's bounds, as the program keeps them, are the ones the help,
  // the manual page and the README give.
  void theHistorysBoundsAreDocumented() {
    const orlen2::HistoryLimits limits;
    const QString versions = QString::number(limits.perState);
    const QString mib = QString::number(limits.total >> 20);
    const QString help = QString::fromUtf8(Run({"--help"}).out).simplified();
    QVERIFY2(help.contains("up to " + versions + " versions of each state and " + mib + " MiB in all"),
             qPrintable(help));
    for (const auto& [document, words] :
         {std::pair<const char*, QString>{"/packaging/orlen2-state.1", "Up to " + versions +
                                                                           " versions of each state are kept, and " +
                                                                           mib + " MiB in all"},
          {"/README.md", "At most **" + versions + " versions of each state and " + mib + " MiB in all**"}}) {
      QFile file(QStringLiteral(ORLEN2_SOURCE_DIR) + document);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(QString::fromUtf8(file.readAll()).simplified().contains(words), document);
    }
  }

  void everyKindsValuesAreDocumented() {
    QStringList names;
    for (QDirIterator it(ORLEN2_FIXTURES, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString name = QDir(ORLEN2_FIXTURES).relativeFilePath(it.next());
      if (name.contains('/') && !name.endsWith(".md")) names.append(name);
    }
    const Outcome run = RunProgram(kTool, QStringList{"show", "--json"} + names, ORLEN2_FIXTURES);
    QCOMPARE(run.exitCode, 0);
    QSet<QString> values{"retroarch", "live"}; // a game running in RetroArch
    for (const QJsonValue& state : QJsonDocument::fromJson(run.out).array()) {
      const QJsonObject object = state.toObject();
      QVERIFY(object.contains("emulator") && object.contains("variant"));
      QVERIFY(object["emulator"].toString() != object["format"].toString());
      for (const char* key : {"emulator", "core", "variant"})
        if (!object[key].toString().isEmpty()) values.insert(object[key].toString());
    }
    QVERIFY(values.size() >= 16);
    const QString help = QString::fromUtf8(Run({"--help"}).out).simplified();
    QFile page(QStringLiteral(ORLEN2_SOURCE_DIR "/packaging/orlen2-state.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll()).replace(QLatin1String("\\-"), QLatin1String("-"));
    for (const QString& value : values) {
      QVERIFY2(help.contains('"' + value + '"'), qPrintable("the help lacks " + value));
      QVERIFY2(manual.contains(QRegularExpression("^\\.(BR?|RB \\() " + QRegularExpression::escape(value) + "\\b",
                                                  QRegularExpression::MultilineOption)),
               qPrintable("the manual page lacks " + value));
    }
  }

  // A save killed while it rewrote a file in place left the file and a copy
  // of the old state (with the new bytes it was writing). restore sets the
  // file against both: a torn file gets the old state back; a file the save
  // left all new (its last step failed) or all old (killed before its first
  // write) keeps its state and loses the copy; a file written since through
  // another hard link is never overwritten, its old state kept apart.
  // Until then show warns (and says so in its JSON) and set refuses.
  void restoreSetsTheFileAgainstTheCopy_data() {
    QTest::addColumn<QString>("file"); // what the file holds when restore runs
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("after"); // what it holds afterwards
    QTest::newRow("torn: put back") << "torn" << 0 << "old";
    QTest::newRow("all new: the save finished") << "new" << 0 << "new";
    QTest::newRow("all old: the save never started") << "old" << 0 << "old";
    QTest::newRow("written since through another name") << "linked" << 1 << "linked";
  }
  void restoreSetsTheFileAgainstTheCopy() {
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, after);
    const QString folder = Path("restore-" + file);
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/a.fc0";
    const QString copy = folder + "/.a.fc0.orlen2.bak";
    const QByteArray old = ReadFile(QStringLiteral(ORLEN2_FIXTURES "/fceux/orlen2-test-stored.fc0"));
    WriteFile(path, old);
    QCOMPARE(Run({"set", path, "--lives", "3", "--magic", "9"}).exitCode, 0);
    const QByteArray edited = ReadFile(path);
    const auto bytes = [](const QByteArray& b) { return orlen2::Bytes(b.begin(), b.end()); };
    const orlen2::Bytes record = orlen2::CopyContents(bytes(old), bytes(edited));
    WriteFile(copy, QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));
    const std::vector<int> changed = Differences(old, edited);
    QVERIFY(changed.size() >= 2);
    const QByteArray torn = edited.left(changed.front() + 1) + old.mid(changed.front() + 1); // lives new, magic old
    const QMap<QString, QByteArray> start{{"torn", torn}, {"new", edited}, {"old", old}, {"linked", old}};
    WriteFile(path, start[file]);
    if (file == "linked") {
      // Killed at its first write, the save left a.fc0 whole; b.fc0, the
      // same file, is written since by another program, in place.
      QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/b.fc0").constData()), 0);
      WriteFile(folder + "/c.fc0", old);
      QCOMPARE(Run({"set", folder + "/c.fc0", "--life", "77"}).exitCode, 0);
      WriteFile(folder + "/b.fc0", ReadFile(folder + "/c.fc0"));
      QFile::remove(folder + "/c.fc0");
    }
    const QByteArray before = ReadFile(path);

    if (file == "torn") {
      const Outcome show = Run({"show", "--json", path});
      QCOMPARE(show.exitCode, 0);
      QVERIFY2(show.err.contains("a save of this file was interrupted part-way") && show.err.contains("restore"),
               show.err.constData());
      const QJsonObject shown = QJsonDocument::fromJson(show.out).array().at(0).toObject();
      QCOMPARE(QFileInfo(shown.value("interrupted_save").toString()).fileName(), QString(".a.fc0.orlen2.bak"));
      const Outcome set = Run({"set", path, "--lives", "5"});
      QCOMPARE(set.exitCode, 1);
      QVERIFY2(set.err.contains("An earlier save of this file was interrupted"), set.err.constData());
      QCOMPARE(ReadFile(path), torn);
    }

    const Outcome restore = Run({"restore", path});
    QCOMPARE(restore.exitCode, exitCode);
    const QMap<QString, QByteArray> expected{{"old", old}, {"new", edited}, {"linked", before}};
    QCOMPARE(ReadFile(path), expected[after]);
    QVERIFY(!QFileInfo::exists(copy));
    if (file == "linked") {
      QVERIFY2(restore.err.contains("was changed after the interrupted save") && restore.err.contains("a-kept.fc0"),
               restore.err.constData());
      QCOMPARE(ReadFile(folder + "/a-kept.fc0"), old);
      QCOMPARE(QJsonDocument::fromJson(Run({"show", "--json", path}).out).array().at(0).toObject().value("life"),
               QJsonValue(77));
    } else if (file == "torn") {
      QCOMPARE(restore.err, QByteArray());
    }
    const Outcome show = Run({"show", "--json", path});
    QCOMPARE(show.err, QByteArray());
    QVERIFY(!show.out.contains("interrupted_save"));
  }

  // A hard-linked state with a name of 249 bytes is rewritten behind a
  // copy whose name is cut to fit (the system allows 255 bytes).
  void aLongHardLinkedNameSaves() {
    const QString folder = Path("long");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + QString(245, 's') + ".fc0";
    WriteFile(path, ReadFile(QStringLiteral(ORLEN2_FIXTURES "/fceux/orlen2-test-compressed.fc0")));
    QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.fc0").constData()), 0);
    const Outcome set = Run({"set", path, "--lives", "3"});
    QVERIFY2(set.exitCode == 0, set.err.constData());
    QCOMPARE(ReadFile(folder + "/other.fc0"), ReadFile(path));
    QCOMPARE(QJsonDocument::fromJson(Run({"show", "--json", path}).out).array().at(0).toObject().value("lives"),
             QJsonValue(3));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
  }

  // A refused file: show's message and set's both end by saying the file
  // was not changed.
  void aRefusalSaysTheFileWasNotChanged() {
    WriteFile(Path("picture.st0"), QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(20000, 'x'));
    for (const QStringList& arguments : {QStringList{"show", "picture.st0"}, {"set", "picture.st0", "--lives", "1"}}) {
      const Outcome run = Run(arguments);
      QCOMPARE(run.exitCode, 1);
      QVERIFY2(run.err.contains("not a save state") && run.err.endsWith("; it was not changed\n"), run.err.constData());
    }
  }

  // One bad file among good ones: the good ones are still done, the bad
  // one is reported once, and the status says something failed.
  void severalFilesOneBad_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("bad"); // missing, short
    for (const char* command : {"set", "show", "show --json"})
      for (const char* bad : {"missing", "short"}) QTest::addRow("%s, %s", command, bad) << command << bad;
  }
  void severalFilesOneBad() {
    QFETCH(QString, command);
    QFETCH(QString, bad);
    const QByteArray good = Fixture();
    const QByteArray shortFile = good.left(kRam + 0x784);
    WriteFile(Path("good1.st6"), good);
    WriteFile(Path("good2.st7"), good);
    QFile::remove(Path("bad.st8"));
    if (bad == "short") WriteFile(Path("bad.st8"), shortFile);
    QStringList args = command.split(' ') + QStringList{"good1.st6", "bad.st8", "good2.st7"};
    if (command == "set")
      args << "--lives"
           << "4";

    const Outcome run = Run(args);
    QCOMPARE(run.exitCode, 1);
    const QString err = QString::fromUtf8(run.err);
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("orlen2-state: bad.st8: "), qPrintable(err));

    if (command == "set") {
      QByteArray changed = good;
      SetByte(changed, kRam + 0x700, 4);
      QCOMPARE(ReadFile(Path("good1.st6")), changed);
      QCOMPARE(ReadFile(Path("good2.st7")), changed);
    } else if (command == "show") {
      const auto blocks = TextBlocks(run.out);
      QCOMPARE(blocks.size(), 2);
      QCOMPARE(blocks[0].first, QString("good1.st6"));
      QCOMPARE(blocks[1].first, QString("good2.st7"));
    } else {
      QCOMPARE(QJsonDocument::fromJson(run.out).array(),
               (QJsonArray{Expected("good1.st6", false), Expected("good2.st7", false)}));
    }
    if (bad == "short") QCOMPARE(ReadFile(Path("bad.st8")), shortFile);
    if (bad == "missing") QVERIFY(!QFileInfo::exists(Path("bad.st8")));
  }

  void readOnlyFileCanBeShown() {
    const QString path = Path("readonly.st9");
    Prepare("read-only", path, Fixture());
    if (QTest::currentTestFailed()) return;
    const std::optional<Outcome> run = RunUnprivileged({"show", "--json", path});
    if (!run) QSKIP("no way to run the tool without root's privileges");
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(run->out).array(), QJsonArray{Expected(path, false)});
  }

  // Output that cannot be written is a failure, not a silent success.
  void lostOutputFails() {
    if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full");
    WriteFile(Path("full.st0"), Fixture());
    QProcess process;
    process.setStandardOutputFile("/dev/full");
    process.start(kTool, {"show", Path("full.st0"), Path("full.st0")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("could not write"));
  }

  void helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("start"); // of standard output
    QTest::newRow("version") << QStringList{"--version"} << QByteArray(ORLEN2_VERSION "\n");
    QTest::newRow("help") << QStringList{"--help"} << QByteArray("Usage: orlen2-state");
    QTest::newRow("short help") << QStringList{"-h"} << QByteArray("Usage: orlen2-state");
    QTest::newRow("help wins over a set")
        << QStringList{"set", "FILE", "--lives", "1", "--help"} << QByteArray("Usage: orlen2-state");
  }
  void helpAndVersion() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, start);
    WriteFile(Path("help.st0"), Fixture());
    const Outcome run = Run(With(args, "help.st0"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    if (start.endsWith('\n')) {
      QCOMPARE(run.out, start); // exactly this
    } else {
      QVERIFY(run.out.startsWith(start));
      // The help names every option set takes.
      for (const char* option :
           {"--lives", "--life ", "--magic ", "--sword", "--life-level", "--magic-level", "--life-potions",
            "--magic-containers", "--all-spells", "--all-items", "--thrust", "--json"})
        QVERIFY2(run.out.contains(option), option);
    }
    QCOMPARE(ReadFile(Path("help.st0")), Fixture());
  }

  // The tool is plain C++ and must run where Qt is not installed.
  void linksNoQt() {
    const QString ldd = QStandardPaths::findExecutable("ldd");
    if (ldd.isEmpty()) QSKIP("no ldd");
    const Outcome run = RunProgram(ldd, {kTool}, Folder());
    // Linked statically (GCC release builds) it loads no library at all,
    // and holds no Qt: no Qt library's name nor any of Qt's symbols.
    if (run.out.contains("not a dynamic executable") || run.err.contains("not a dynamic executable")) {
      QFile tool(kTool);
      QVERIFY(tool.open(QIODevice::ReadOnly));
      const QByteArray program = tool.readAll();
      QVERIFY(program.startsWith("\x7f"
                                 "ELF"));
      QVERIFY(!program.contains("libQt6"));
      QVERIFY(!program.contains("QString"));
      return;
    }
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("libc"));
    QVERIFY2(!run.out.contains("Qt"), run.out.constData());
  }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
