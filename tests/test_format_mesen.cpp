// Mesen 2 states on real files: recognition beside Nesticle, the fixtures
// read, saves that change only the RAM asked for and keep every other part
// of the file, and damaged or foreign states refused without a byte changed.
// The fixtures are states Mesen 2.1.1 wrote while running the project's own
// test program (tests/fixtures/mesen/).
#include "formats/codec.h"
#include "formats/format.h"
#include "state/process.h"
#include "state_support.h"
#include "formats/units.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <optional>
#include <set>

using namespace orlen2;
using namespace testing;

namespace {

QByteArray Fixture(const QString& name) { return FixtureFile("mesen/" + name); }

// A Mesen state taken apart by the tests' own reading of the layout, so
// that the unit is checked against it rather than against itself.
struct Parts {
  QByteArray header;  // "MSS", emulator version, format version, console type
  QByteArray preview; // its five numbers and its stream
  QByteArray name;    // the ROM name with its length
  int flag = -1;
  int bodyAt = 0; // file offset of the records (stored) or of the stream (compressed)
  quint32 decodedSize = 0;
  quint32 packedSize = 0;
  QByteArray body; // the records, decoded
};

Parts Split(const QByteArray& file) {
  Parts parts;
  parts.header = file.left(15);
  const int nameAt = 15 + 20 + int(Le32At(file, 15 + 16));
  parts.preview = file.mid(15, nameAt - 15);
  const int flagAt = nameAt + 4 + int(Le32At(file, nameAt));
  parts.name = file.mid(nameAt, flagAt - nameAt);
  parts.flag = static_cast<quint8>(file.at(flagAt));
  if (parts.flag == 0) {
    parts.bodyAt = flagAt + 1;
    parts.body = file.mid(parts.bodyAt);
  } else {
    parts.decodedSize = Le32At(file, flagAt + 1);
    parts.packedSize = Le32At(file, flagAt + 5);
    parts.bodyAt = flagAt + 9;
    // qUncompress takes the decoded size big-endian in front of the stream.
    QByteArray sized(4, '\0');
    for (int i = 0; i < 4; ++i) sized[i] = char(parts.decodedSize >> (8 * (3 - i)));
    parts.body = qUncompress(sized + file.mid(parts.bodyAt, int(parts.packedSize)));
  }
  return parts;
}

// The state again from its parts, with its sizes exact.
QByteArray Join(const Parts& parts) {
  QByteArray file = parts.header + parts.preview + parts.name + char(parts.flag);
  if (parts.flag == 0) return file + parts.body;
  const QByteArray packed = qCompress(parts.body).mid(4); // without Qt's size in front
  return file + Le32Bytes(quint32(parts.body.size())) + Le32Bytes(quint32(packed.size())) + packed;
}

struct Record {
  QByteArray key;
  int value; // offset of the value in the body
  quint32 size;
  bool operator==(const Record& other) const { return key == other.key && value == other.value && size == other.size; }
};
std::vector<Record> Records(const QByteArray& body) {
  std::vector<Record> records;
  for (int at = 0; at < body.size();) {
    const int nul = body.indexOf('\0', at);
    if (nul < 0) qFatal("a record without its NUL");
    const quint32 size = Le32At(body, nul + 1);
    records.push_back({body.mid(at, nul - at), nul + 5, size});
    at = nul + 5 + int(size);
  }
  return records;
}
const Record& RamRecord(const std::vector<Record>& records) {
  for (const Record& record : records)
    if (record.key == "memoryManager.internalRam") return record;
  qFatal("no RAM record");
}

} // namespace

class TestFormatMesen : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  // The fixtures are laid out as Mesen 2.1.1 writes format version 4.
  void fixturesAreWhatTheTestsExpect() {
    for (const char* name : {"mesen-2.1.1-compressed.mss", "mesen-2.1.1-stored.mss"}) {
      const QByteArray file = Fixture(name);
      const Parts parts = Split(file);
      QCOMPARE(parts.header.left(3), QByteArray("MSS"));
      QCOMPARE(Le32At(file, 3), quint32(0x00020101));
      QCOMPARE(Le32At(file, 7), quint32(4));
      QCOMPARE(Le32At(file, 11), quint32(2));
      QCOMPARE(parts.name.mid(4), QByteArray("probe.nes"));
      const Record ram = RamRecord(Records(parts.body));
      QCOMPARE(ram.size, quint32(0x800));
      for (int i = 0; i < 0x100; ++i) QCOMPARE(quint8(parts.body.at(ram.value + 0x700 + i)), quint8(i ^ 0x5A));
      if (parts.flag == 1) {
        QCOMPARE(parts.decodedSize, quint32(parts.body.size()));
        QCOMPARE(qsizetype(parts.bodyAt) + parts.packedSize, file.size());
      }
    }
  }

  // "MSS" with a plausible format version is Mesen; "MSS" before anything
  // else is the battery RAM of a Nesticle state, which may hold anything.
  void recognition_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("refusal"); // part of the message, for Mesen
    const QByteArray version = QByteArray("MSS") + Le32Bytes(0x00020101);
    QTest::newRow("MSS, implausible format version") << version + Le32Bytes(0x12345678) << "Nesticle"
                                                     << "";
    QTest::newRow("MSS, format version 0") << version + Le32Bytes(0) << "Nesticle"
                                           << "";
    QTest::newRow("MSS, format version 101") << version + Le32Bytes(101) << "Nesticle"
                                             << "";
    QTest::newRow("MSS alone") << QByteArray("MSS") << "Nesticle"
                               << "";
    QTest::newRow("MSS, format version 4, SNES") << version + Le32Bytes(4) + Le32Bytes(0) << "Mesen"
                                                 << "Mesen save state for the SNES";
    QTest::newRow("MSS, format version 3") << version + Le32Bytes(3) << "Mesen"
                                           << "Mesen save state of format version 3";
  }
  void recognition() {
    QFETCH(QByteArray, head);
    QFETCH(QString, format);
    QFETCH(QString, refusal);
    const QByteArray file = FileBeginningWith(head, 11);
    const Bytes bytes = ToBytes(file);
    // Under a Nesticle name, the one a file with no header is Nesticle's under.
    QCOMPARE(MesenFormat().Bid(bytes, bytes.size(), "recognised.st0") > 0, format == "Mesen");
    ExpectRecognised(Path("recognised.st0"), file, format, refusal);
  }

  // The test program's pattern, $0700 + i = i XOR $5A, read into the fields.
  void fixturesRead_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("compressed") << "mesen-2.1.1-compressed.mss"
                                << "Mesen 2 (compressed)" << false;
    QTest::newRow("stored") << "mesen-2.1.1-stored.mss"
                            << "Mesen 2 (uncompressed)" << true;
  }
  void fixturesRead() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    const QByteArray file = Fixture(fixture);
    const QString path = Path("read.mss");
    FakeFields fields;
    StateSnapshot snapshot;
    OpenCopy(path, file, &fields, &snapshot);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QString::fromStdString(snapshot.kind.Text()), format);
    QCOMPARE(snapshot.inPlace, inPlace);
    const Parts parts = Split(file);
    const Record ram = RamRecord(Records(parts.body));
    QCOMPARE(snapshot.ramOffset, quint64(inPlace ? parts.bodyAt + ram.value : ram.value));
    ExpectPatternShown(fields);
    QCOMPARE(ReadFile(path), file);
  }

  // A full save changes the RAM bytes asked for and nothing else: the
  // header, the preview, the ROM name and every other record stay byte for
  // byte, and the form (compressed or stored) stays as it was.
  void saveChangesOnlyTheRam_data() { fixturesRead_data(); }
  void saveChangesOnlyTheRam() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    const QByteArray before = Fixture(fixture);
    const QString path = Path("edit.mss");
    WriteFile(path, before);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;

    const Parts old = Split(before);
    const Parts now = Split(after);
    QCOMPARE(now.header, old.header);
    QCOMPARE(now.preview, old.preview);
    QCOMPARE(now.name, old.name);
    QCOMPARE(now.flag, old.flag);
    QCOMPARE(now.bodyAt, old.bodyAt);
    const std::vector<Record> records = Records(old.body);
    QVERIFY(Records(now.body) == records);
    const Record ram = RamRecord(records);
    QByteArray expected = old.body;
    expected.replace(ram.value, 0x800, Edited(old.body.mid(ram.value, 0x800)));
    QCOMPARE(now.body, expected);
    // The bytes that differ are exactly those the save meant to change.
    std::set<int> meant;
    for (int a = 0; a < 0x800; ++a)
      if (expected.at(ram.value + a) != old.body.at(ram.value + a)) meant.insert(ram.value + a);
    const std::vector<int> changed = Differences(old.body, now.body);
    QCOMPARE(std::set<int>(changed.begin(), changed.end()), meant);
    if (inPlace) {
      QCOMPARE(after.size(), before.size());
      QCOMPARE(after, Join(now));
    } else {
      QCOMPARE(now.decodedSize, quint32(now.body.size()));
      QCOMPARE(qsizetype(now.bodyAt) + now.packedSize, after.size());
    }

    // What is read back is what was written, in the same form.
    const Read read = Locate(after);
    QVERIFY2(read.located, read.refusal.c_str());
    QCOMPARE(QString::fromStdString(read.located->kind.Text()), format);
    QCOMPARE(read.located->inPlace, inPlace);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }

  // Damaged states and states of kinds this program does not edit are
  // refused on load and on save, naming Mesen, and keep every byte.
  void damagedStatesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray packed = Fixture("mesen-2.1.1-compressed.mss");
    const QByteArray stored = Fixture("mesen-2.1.1-stored.mss");
    const auto with = [](QByteArray bytes, int offset, quint32 value) {
      PutLe32At(bytes, offset, value);
      return bytes;
    };
    const Parts parts = Split(packed);
    const int sizes = parts.bodyAt - 8; // the decoded size, then the compressed one
    const int ramKey = RamRecord(Records(parts.body)).value - 4 - 26;
    QCOMPARE(parts.body.mid(ramKey, 26), QByteArray("memoryManager.internalRam\0", 26));
    const int previewSize = 15 + 16;
    const int nameSize = 15 + parts.preview.size();

    QTest::newRow("decoded size one more") << with(packed, sizes, parts.decodedSize + 1) << "does not decode";
    QTest::newRow("decoded size one less") << with(packed, sizes, parts.decodedSize - 1) << "does not decode";
    QTest::newRow("decoded size impossible") << with(packed, sizes, 0x7FFFFFFF) << "impossible size";
    QTest::newRow("compressed size one more") << with(packed, sizes + 4, parts.packedSize + 1) << "cut short";
    QTest::newRow("compressed size one less") << with(packed, sizes + 4, parts.packedSize - 1) << "follows";
    QTest::newRow("compressed size past the end") << with(packed, sizes + 4, 0x00FFFFFF) << "cut short";
    // The stream without its last bytes, its size in the header made to match.
    QByteArray cutStream = packed.left(packed.size() - 10);
    PutLe32At(cutStream, sizes + 4, parts.packedSize - 10);
    QTest::newRow("cut stream") << cutStream << "does not decode";
    QByteArray hitStream = packed;
    hitStream[parts.bodyAt + 300] = char(hitStream[parts.bodyAt + 300] ^ 0xFF);
    QTest::newRow("damaged stream") << hitStream << "does not decode";
    QTest::newRow("compressed: cut file") << packed.left(packed.size() - 1) << "cut short";
    QTest::newRow("compressed: cut in the sizes") << packed.left(sizes + 5) << "cut short";
    QTest::newRow("cut after the ROM name") << packed.left(sizes - 1) << "missing";
    QTest::newRow("cut in the ROM name") << packed.left(nameSize + 6) << "ROM name runs past the end";
    QTest::newRow("cut in the preview") << packed.left(100) << "preview runs past the end";
    QTest::newRow("cut in the header") << packed.left(13) << "header is cut short";
    // The last record is an empty one: a byte less cuts its size.
    QTest::newRow("stored: cut file") << stored.left(stored.size() - 1) << "size is cut short";
    QTest::newRow("stored: cut in the RAM")
        << stored.left(Split(stored).bodyAt + ramKey + 30 + 0x100) << "record runs past the end";
    QTest::newRow("stored: cut after a name") << stored.left(Split(stored).bodyAt + ramKey + 27) << "size is cut short";
    QTest::newRow("SNES") << with(packed, 11, 0) << "Mesen save state for the SNES";
    QTest::newRow("Game Boy") << with(stored, 11, 1) << "Mesen save state for the Game Boy";
    QTest::newRow("unknown console type") << with(packed, 11, 42) << "Mesen save state for console type 42";
    QTest::newRow("format version 3") << with(packed, 7, 3) << "Mesen save state of format version 3";
    QTest::newRow("format version 5") << with(stored, 7, 5) << "Mesen save state of format version 5";
    QTest::newRow("preview size past the end") << with(packed, previewSize, 0x00FFFFFF) << "preview runs past";
    QTest::newRow("ROM-name length past the end") << with(packed, nameSize, 0x00FFFFFF) << "ROM name runs past";
    QByteArray badFlag = packed;
    badFlag[sizes - 1] = 2;
    QTest::newRow("compression flag 2") << badFlag << "compression flag is 2";

    // Damage inside the records, built consistently so that only the
    // records are wrong, in both forms.
    for (const QByteArray& fixture : {packed, stored}) {
      const Parts good = Split(fixture);
      const QString form = good.flag == 1 ? "compressed: " : "stored: ";
      const int key = RamRecord(Records(good.body)).value - 4 - 26;
      Parts shorter = good;
      shorter.body.remove(key + 26 + 4, 1);
      PutLe32At(shorter.body, key + 26, 0x7FF);
      QTest::newRow(qPrintable(form + "RAM record of another size")) << Join(shorter) << "holds 2047 bytes";
      Parts longer = good;
      longer.body.insert(key + 26 + 4, '\0');
      PutLe32At(longer.body, key + 26, 0x801);
      QTest::newRow(qPrintable(form + "RAM record one byte longer")) << Join(longer) << "holds 2049 bytes";
      Parts missing = good;
      missing.body[key] = 'M';
      QTest::newRow(qPrintable(form + "RAM record missing")) << Join(missing) << "no CPU RAM";
      Parts twice = good;
      twice.body += good.body.mid(key, 26 + 4 + 0x800);
      QTest::newRow(qPrintable(form + "RAM record twice")) << Join(twice) << "CPU RAM twice";
      Parts spaced = good;
      spaced.body[key + 6] = ' ';
      QTest::newRow(qPrintable(form + "a space in a key")) << Join(spaced) << "not plain text";
      Parts nameless = good;
      nameless.body.prepend(QByteArray("\0\0\0\0\0", 5));
      QTest::newRow(qPrintable(form + "a record without a name")) << Join(nameless) << "no name";
      Parts overrun = good;
      const std::vector<Record> records = Records(good.body);
      PutLe32At(overrun.body, records.back().value - 4, records.back().size + 1);
      QTest::newRow(qPrintable(form + "last record past the end")) << Join(overrun) << "past the end";
      Parts empty = good;
      empty.body.clear();
      QTest::newRow(qPrintable(form + "no records"))
          << Join(empty) << (good.flag == 0 ? "no CPU RAM" : "impossible size");
    }
  }
  void damagedStatesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    ExpectRefusedUnchanged(Path("damaged.mss"), file, {"Mesen", reason});
  }

  // The unit rebuilds a compressed state only; a stored one is written in place.
  void encodeKeepsEverythingBeforeTheBody() {
    const QByteArray file = Fixture("mesen-2.1.1-compressed.mss");
    const Read read = Locate(file);
    QVERIFY(read.located);
    const Bytes rebuilt = MesenFormat().Encode(ToBytes(file), read.located->decoded);
    const QByteArray again(reinterpret_cast<const char*>(rebuilt.data()), qsizetype(rebuilt.size()));
    const Parts parts = Split(file);
    QCOMPARE(again.left(parts.bodyAt - 8), file.left(parts.bodyAt - 8));
    QCOMPARE(Split(again).body, parts.body);
    const QByteArray stored = Fixture("mesen-2.1.1-stored.mss");
    QVERIFY_THROWS_EXCEPTION(FormatError, MesenFormat().Encode(ToBytes(stored), ToBytes(Split(stored).body)));
  }
};

QTEST_GUILESS_MAIN(TestFormatMesen)
#include "test_format_mesen.moc"
