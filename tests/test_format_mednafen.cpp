// Mednafen states on real files: the three forms Mednafen writes (a slot
// state with its screen preview, the automatic state, and the automatic
// state without compression) are read and saved through the program, and
// damaged copies are refused and left as they were. The fixtures are states
// Mednafen 1.29 wrote while running the project's test program, whose CPU
// RAM holds a known pattern (tests/fixtures/mednafen/README.md).
#include "formats/codec.h"
#include "formats/format.h"
#include "state/process.h"
#include "state_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <optional>

using namespace orlen2;
using namespace testing;

namespace {

// The sections of an automatic state (no preview) start right after the
// header: offsets within the unpacked state.
constexpr int kCpuSection = 288;
constexpr int kCpucSection = 2434;
constexpr int kPcEntry = kCpuSection + 36;
constexpr int kRamEntry = 378;
constexpr int kRamData = 386; // the RAM entry's bytes, after its name and size

QByteArray Fixture(const QString& name) { return FixtureFile("mednafen/" + name); }

QByteArray Unpacked(const QByteArray& gzip) {
  const auto state = GzipDecode(ToBytes(gzip), 64u << 20);
  if (!state) qFatal("not a gzip file");
  return FromBytes(*state);
}
QByteArray Packed(const QByteArray& state) { return FromBytes(GzipEncode(ToBytes(state))); }

QByteArray Replaced(QByteArray bytes, int offset, const QByteArray& with) {
  bytes.replace(offset, with.size(), with);
  return bytes;
}

// The RAM the test program leaves.
Bytes Pattern() {
  const std::uint8_t keys[] = {0x13, 0x38, 0x5D, 0x82, 0xA7, 0xCC, 0xF1, 0x5A};
  Bytes ram(kCpuRamSize);
  for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = std::uint8_t((i & 0xFF) ^ keys[i >> 8]);
  return ram;
}

} // namespace

class TestFormatMednafen : public QObject, public ScratchFolder {
  Q_OBJECT

  static void AddFixtures() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<qulonglong>("ramOffset");
    QTest::newRow("slot state with preview") << "orlen2-test-gzip.mc0"
                                             << "Mednafen (compressed)" << false << 172418ull;
    QTest::newRow("automatic state") << "orlen2-test-gzip.mca"
                                     << "Mednafen (compressed)" << false << 386ull;
    QTest::newRow("automatic state, uncompressed") << "orlen2-test-plain.mca"
                                                   << "Mednafen (uncompressed)" << true << 386ull;
  }

private slots:
  void initTestCase() {
    // The offsets the damage table uses.
    const QByteArray state = Fixture("orlen2-test-plain.mca");
    QCOMPARE(Le32At(state, 20), quint32(state.size()));
    QCOMPARE(Le32At(state, kCpuSection + 32), 2110u);
    QCOMPARE(state.mid(kCpuSection, 4), QByteArray("CPU\0", 4));
    QCOMPARE(state.mid(kCpucSection, 5), QByteArray("CPUC\0", 5));
    QCOMPARE(state.mid(kPcEntry, 3), QByteArray("\x02PC"));
    QCOMPARE(state.mid(kRamEntry, 8), QByteArray("\x03RAM\x00\x08\x00\x00", 8));
    QCOMPARE(Unpacked(Fixture("orlen2-test-gzip.mca")).mid(kRamEntry, 8), state.mid(kRamEntry, 8));
  }

  void loadReadsThePattern_data() { AddFixtures(); }
  void loadReadsThePattern() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    QFETCH(qulonglong, ramOffset);
    const QByteArray file = Fixture(fixture);
    QCOMPARE(QString::fromStdString(Locate(file).name), QString("Mednafen"));
    QVERIFY(RamOf(file) == Pattern());

    const QString path = Path("load." + QFileInfo(fixture).suffix());
    FakeFields fields;
    StateSnapshot snapshot;
    OpenCopy(path, file, &fields, &snapshot);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QString::fromStdString(snapshot.kind.Text()), format);
    QCOMPARE(snapshot.inPlace, inPlace);
    QCOMPARE(qulonglong(snapshot.ramOffset), ramOffset);
    ExpectPatternShown(fields);
    const Bytes pattern = Pattern();
    QVERIFY(snapshot.window == Bytes(pattern.begin() + kWindowFirst, pattern.begin() + kWindowEnd));
    QCOMPARE(ReadFile(path), file);
  }

  // A save changes the RAM it means to and no other byte of the state; a
  // gzip state stays gzip, an uncompressed one uncompressed.
  void saveChangesOnlyTheRam_data() { AddFixtures(); }
  void saveChangesOnlyTheRam() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    QFETCH(qulonglong, ramOffset);
    const QByteArray before = Fixture(fixture);
    const QString path = Path("save." + QFileInfo(fixture).suffix());
    WriteFile(path, before);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;
    const Read read = Locate(after);
    QVERIFY2(read.located, read.refusal.c_str());
    QCOMPARE(QString::fromStdString(read.located->kind.Text()), format);
    QCOMPARE(read.located->inPlace, inPlace);
    QCOMPARE(qulonglong(read.located->ramOffset), ramOffset);
    QVERIFY(RamOf(after) == Edited(Pattern()));
    if (inPlace) {
      QVERIFY(after.startsWith("MDFNSVST"));
      QCOMPARE(after.size(), before.size());
      const std::vector<int> changed = Differences(before, after);
      QVERIFY(!changed.empty());
      for (int position : changed) {
        const qint64 address = position - qint64(ramOffset);
        QVERIFY2(address >= 0x700 && address < 0x797, qPrintable(QString("byte %1 changed").arg(position)));
      }
    } else {
      QVERIFY(after.startsWith("\x1f\x8b\x08"));
      QByteArray expected = Unpacked(before);
      const Bytes ram = Edited(Pattern());
      expected.replace(int(ramOffset), int(ram.size()), FromBytes(ram));
      QCOMPARE(Unpacked(after), expected);
    }

    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }

  // Every kind of damage is refused on load and on save, and the file keeps
  // every byte. Structural damage is tried on both forms.
  void damagedStatesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("what");   // the format the message names
    QTest::addColumn<QString>("reason"); // part of the message
    const QByteArray gzip = Fixture("orlen2-test-gzip.mca");
    const QByteArray slot = Fixture("orlen2-test-gzip.mc0");
    const QByteArray plain = Fixture("orlen2-test-plain.mca");

    QByteArray badCrc = gzip;
    badCrc[gzip.size() - 8] = char(badCrc[gzip.size() - 8] ^ 0x01); // the CRC-32 ends the member, before the length
    QTest::newRow("gzip: bad CRC") << badCrc << "Mednafen"
                                   << "does not decode";
    QTest::newRow("gzip: cut short") << gzip.left(gzip.size() - 10) << "Mednafen"
                                     << "does not decode";
    QTest::newRow("gzip: garbage after the member") << gzip + QByteArray("garbage") << "Mednafen"
                                                    << "does not decode";
    QTest::newRow("gzip: a second member") << gzip + gzip << "Mednafen"
                                           << "does not decode";
    // The largest lengths a field can give: the state's own, with and
    // without the byte-order bit, and gzip's decoded length at its end.
    QTest::newRow("gzip: state length 0x7FFFFFFF") << Packed(With(Unpacked(gzip), 20, 0x7FFFFFFF)) << "Mednafen"
                                                   << "length in its header";
    QTest::newRow("gzip: state length 0xFFFFFFFF") << Packed(With(Unpacked(gzip), 20, 0xFFFFFFFF)) << "Mednafen"
                                                   << "length in its header";
    QTest::newRow("gzip: gzip's length 0x7FFFFFFF") << With(gzip, int(gzip.size()) - 4, 0x7FFFFFFF) << "Mednafen"
                                                    << "does not decode";
    QTest::newRow("gzip of something else") << Packed(RandomBytes(6042, 5)) << "gzip"
                                            << "not a save state this program knows";
    QTest::newRow("gzip of an empty file") << Packed(QByteArray()) << "gzip"
                                           << "not a save state this program knows";
    QTest::newRow("slot state: preview past the end") << Packed(With(Unpacked(slot), 28, 300)) << "Mednafen"
                                                      << "preview image runs past the end";
    QTest::newRow("slot state: length one less") << Packed(With(Unpacked(slot), 20, 178073)) << "Mednafen"
                                                 << "length in its header";
    QTest::newRow("uncompressed: a byte after the state") << plain + QByteArray(1, '\0') << "Mednafen"
                                                          << "length in its header";
    QTest::newRow("uncompressed: header cut short") << plain.left(20) << "Mednafen"
                                                    << "header is cut short";

    // A second RAM entry after the first, the lengths grown to match.
    QByteArray twice = plain;
    twice.insert(kRamData + 0x800, plain.mid(kRamEntry, 8 + 0x800));
    twice = With(With(twice, kCpuSection + 32, 2110 + 2056), 20, 6042 + 2056);
    const std::pair<const char*, QByteArray> damages[] = {
        {"length one more", With(plain, 20, 6043)},
        {"length one less", With(plain, 20, 6041)},
        {"length with the byte-order bit, one more", With(plain, 20, 0x80000000 | 6043)},
        {"version below 0x900", With(plain, 16, 0x8FF)},
        {"version negative", With(plain, 16, 0x80102900)},
        {"preview past the end", With(With(plain, 24, 256), 28, 224)},
        {"preview of four billion pixels", With(With(plain, 24, 0xFFFFFFFF), 28, 0xFFFFFFFF)},
        {"section past the end", With(plain, kCpuSection + 32, 0x00FFFFFF)},
        {"last section past the end", With(plain, 5954 + 32, 53)},
        {"section header cut short", With(plain, 20, 6042 + 10) + QByteArray(10, 'x')},
        {"entry past its section", With(plain, kPcEntry + 3, 0x900)},
        {"RAM of another size", With(plain, kRamEntry + 4, 0x7FF)},
        {"no RAM entry", Replaced(plain, kRamEntry + 1, "RAX")},
        {"RAM twice", twice},
        {"no CPU section", Replaced(plain, kCpuSection, "CPX")},
        {"CPU section twice", Replaced(plain, kCpucSection, QByteArray("CPU\0", 4))},
    };
    const char* const reasons[] = {"length in its header",
                                   "length in its header",
                                   "length in its header",
                                   "unknown version",
                                   "unknown version",
                                   "preview image runs past the end",
                                   "preview image runs past the end",
                                   "section runs past the end",
                                   "section runs past the end",
                                   "section header is cut short",
                                   "entry runs past the end of its section",
                                   "CPU RAM is 2047 bytes, not 2048",
                                   "holds no CPU RAM",
                                   "holds CPU RAM twice",
                                   "no CPU section",
                                   "section \"CPU\" twice"};
    static_assert(std::size(damages) == std::size(reasons));
    for (std::size_t i = 0; i < std::size(damages); ++i) {
      const auto& [name, state] = damages[i];
      QTest::addRow("uncompressed: %s", name) << state << "Mednafen" << reasons[i];
      QTest::addRow("gzip: %s", name) << Packed(state) << "Mednafen" << reasons[i];
    }
  }
  void damagedStatesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    ExpectRefusedUnchanged(Path("damaged.mca"), file, {what, reason, "it was not changed"});
  }

  // What Mednafen itself reads as it is read here: the byte-order bit only
  // concerns multi-byte variables (every size stays little-endian), and a
  // section's name ends at its first NUL.
  void variantsMednafenReads_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray plain = Fixture("orlen2-test-plain.mca");
    const QByteArray bigEndian = With(plain, 20, 0x80000000 | 6042);
    const QByteArray nameTail = Replaced(plain, kCpuSection + 4, "tail");
    QTest::newRow("uncompressed, byte-order bit") << bigEndian;
    QTest::newRow("gzip, byte-order bit") << Packed(bigEndian);
    QTest::newRow("bytes after the NUL of a section name") << nameTail;
  }
  void variantsMednafenReads() {
    QFETCH(QByteArray, file);
    QVERIFY(RamOf(file) == Pattern());
    const QString path = Path("variant.mca");
    WriteFile(path, file);
    Harness harness;
    FakeFields fields;
    QVERIFY2(harness.process.LoadState(fields, path.toStdString()), harness.reporter.Last().c_str());
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    QVERIFY(RamOf(ReadFile(path)) == Edited(Pattern()));
  }

  // gzip's first two bytes without its method byte are no evidence: such a
  // file is a Nesticle state, whose first bytes may be anything. With the
  // method byte, Mednafen claims it and refuses what is no state of its own.
  void recognition_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("format");
    QTest::newRow("1f 8b 00") << QByteArray("\x1f\x8b\x00", 3) << "Nesticle";
    QTest::newRow("1f 8b 09") << QByteArray("\x1f\x8b\x09", 3) << "Nesticle";
    QTest::newRow("1f 8b ff") << QByteArray("\x1f\x8b\xff", 3) << "Nesticle";
    QTest::newRow("1f 8b 08") << QByteArray("\x1f\x8b\x08", 3) << "Mednafen";
    QTest::newRow("MDFNSVST") << QByteArray("MDFNSVST") << "Mednafen";
    QTest::newRow("MDFNSVS") << QByteArray("MDFNSVS") << "Nesticle";
    QTest::newRow("MEDNAFENSVESTATE") << QByteArray("MEDNAFENSVESTATE") << "Mednafen";
  }
  void recognition() {
    QFETCH(QByteArray, head);
    QFETCH(QString, format);
    const Read read = Locate(FileBeginningWith(head, 7));
    QCOMPARE(QString::fromStdString(read.name), format);
    if (format == "Nesticle") {
      QVERIFY(read.located);
    } else {
      QVERIFY(!read.located);
    }
  }

  void oldStatesAreRefused() {
    QByteArray old = Fixture("orlen2-test-plain.mca");
    old.replace(0, 16, "MEDNAFENSVESTATE");
    for (const QByteArray& file : {old, Packed(old)}) {
      const Read read = Locate(file);
      QVERIFY(!read.located);
      QVERIFY2(QString::fromStdString(read.refusal).contains("older than 0.9"), read.refusal.c_str());
    }
  }

  // Encoding gzips the changed state; the uncompressed form has no encoding.
  void encode() {
    const QByteArray gzip = Fixture("orlen2-test-gzip.mca");
    const StateFormat& format = Recognise(ToBytes(gzip), gzip.size(), "orlen2-test-gzip.mca");
    QByteArray state = Unpacked(gzip);
    state[kRamData + 0x700] = 0x07;
    const QByteArray rebuilt = FromBytes(format.Encode(ToBytes(gzip), ToBytes(state)));
    QCOMPARE(Unpacked(rebuilt), state);
    bool refused = false;
    try {
      format.Encode(ToBytes(Fixture("orlen2-test-plain.mca")), ToBytes(state));
    } catch (const FormatError&) {
      refused = true;
    }
    QVERIFY(refused);
  }
};

QTEST_GUILESS_MAIN(TestFormatMednafen)
#include "test_format_mednafen.moc"
