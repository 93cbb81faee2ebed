// The emulators' formats on real files: recognition, refusal of damaged
// states and saves that change only the RAM they mean to (how a save
// reaches the disk is test_binary_file.cpp's). The fixtures are states the
// real emulators wrote while running the project's own test program
// (tests/fixtures/).
#include "formats/codec.h"
#include "formats/extensions.h"
#include "formats/format.h"
#include "formats/nestopia_chunks.h"
#include "state/process.h"
#include "state_support.h"

#include <QDir>
#include <QtTest>

using namespace orlen2;
using namespace testing;

namespace {

QByteArray Fixture(const QString& name) { return FixtureFile(name); }

} // namespace

class TestFormats : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  // Whole magic strings decide; anything else is a Nesticle state, whose
  // first bytes are the game's battery RAM and may hold anything.
  void recognition_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("format");  // the winner's name
    QTest::addColumn<QString>("refusal"); // part of the message, for refused kinds
    QTest::newRow("random bytes") << QByteArray("\x12\x34\x56\x78") << "Nesticle"
                                  << "";
    QTest::newRow("FCEUX") << QByteArray("FCSX") << "FCEUX"
                           << "FCEUX";
    QTest::newRow("two bytes of FCEUX's magic") << QByteArray("FCSY") << "Nesticle"
                                                << "";
    QTest::newRow("two bytes of gzip's") << QByteArray("\x1f\x8b\x00", 3) << "Nesticle"
                                         << "";
    // Mednafen's states are gzip files: any gzip file is Mednafen's to judge.
    QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08\x00", 4) << "Mednafen"
                          << "gzip";
    QTest::newRow("RetroArch, compressed") << QByteArray("#RZIPv\x01#") << "RetroArch"
                                           << "RetroArch";
    QTest::newRow("RetroArch") << QByteArray("RASTATE\x01") << "RetroArch"
                               << "RetroArch";
    // Plainly no save state: never written as if it were a Nesticle one.
    QTest::newRow("NES game image") << QByteArray("NES\x1a\x02\x01") << "not a save state"
                                    << "an NES game image";
    QTest::newRow("ZIP archive") << QByteArray("PK\x03\x04") << "not a save state"
                                 << "a ZIP archive";
    QTest::newRow("PNG picture") << QByteArray("\x89PNG\r\n\x1a\n") << "not a save state"
                                 << "a PNG picture";
    QTest::newRow("three bytes of an NES image") << QByteArray("NES\x00") << "Nesticle"
                                                 << "";
    QTest::newRow("Nestopia") << QByteArray("NST\x1a") << "Nestopia"
                              << "Nestopia";
    QTest::newRow("Mednafen, plain") << QByteArray("MDFNSVST") << "Mednafen"
                                     << "Mednafen";
    // "MSS", emulator version 2.1.1, format version 4.
    QTest::newRow("Mesen") << QByteArray("MSS\x01\x01\x02\x00\x04\x00\x00\x00", 11) << "Mesen"
                           << "Mesen";
    QTest::newRow("VirtuaNES") << QByteArray("VirtuaNES ST\0\0\0\x02", 16) << "VirtuaNES"
                               << "VirtuaNES";
    QTest::newRow("Nintendulator") << QByteArray("NSS\x1a"
                                                 "1004")
                                   << "Nintendulator"
                                   << "Nintendulator";
    QTest::newRow("Nintendulator, version not in digits") << QByteArray("NSS\x1a"
                                                                        "10x4")
                                                          << "Nesticle"
                                                          << "";
  }
  void recognition() {
    QFETCH(QByteArray, head);
    QFETCH(QString, format);
    QFETCH(QString, refusal);
    // Under a Nesticle name: a file with no header of its own is Nesticle's
    // only under one, and these rows ask which heads are no header.
    ExpectRecognised(Path("recognised.st0"), FileBeginningWith(head, 3), format, refusal);
  }

  // What a player's folders hold besides states: refused by name, and never
  // written, though each is long enough to be a Nesticle state.
  void filesThatAreNoStateAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");
    const auto after = [](const QByteArray& head, int at = 0) {
      QByteArray file = RandomBytes(24576, 11);
      file.replace(at, head.size(), head);
      return file;
    };
    QByteArray pe = after("MZ\x90");
    pe.replace(0x3C, 4, Le32Bytes(0x80));
    pe.replace(0x80, 4, QByteArray("PE\0\0", 4));
    QByteArray bmp = after("BM");
    bmp.replace(2, 4, Le32Bytes(24576));
    bmp.replace(6, 4, Le32Bytes(0));
    bmp.replace(14, 4, Le32Bytes(40));
    QByteArray riff = after("RIFF");
    riff.replace(4, 4, Le32Bytes(24576 - 8));
    // Three MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz, 417 bytes each.
    QByteArray mp3 = RandomBytes(24576, 12);
    for (int frame = 0; frame < 3; ++frame) mp3.replace(417 * frame, 4, QByteArray("\xff\xfb\x90\x64", 4));
    QByteArray tar(24576, '\0');
    tar.replace(0, 9, "notes.txt");
    tar.replace(257, 8,
                QByteArray("ustar\0"
                           "00",
                           8));
    QByteArray text;
    while (text.size() < 24576)
      text += "Lives, life and magic: a line of a player's notes.\r\n\tIndented, as notes are.\n";
    QByteArray utf8;
    while (utf8.size() < 24576) utf8 += "Zażółć gęślą jaźń — życie i magia. 命と魔法. \xf0\x9f\x97\xa1\n";
    utf8.truncate(24576); // cut within a character, as a file's first kilobytes may be
    QString words;
    while (words.size() < 12288) words += QStringLiteral("Życie, magia i miecz \U0001F5E1.\n");
    QByteArray utf16le("\xff\xfe");
    QByteArray utf16be("\xfe\xff");
    for (const QChar c : words) {
      utf16le += char(c.unicode() & 0xFF);
      utf16le += char(c.unicode() >> 8);
      utf16be += char(c.unicode() >> 8);
      utf16be += char(c.unicode() & 0xFF);
    }
    // A real text file may hold the odd escape or form feed.
    QByteArray escapes = text;
    for (int at = 100; at < escapes.size(); at += 500) escapes[at] = '\x1b';

    const struct {
      const char* name;
      QByteArray file;
      const char* refusal;
    } cases[] = {
        {"ELF program",
         after("\x7f"
               "ELF\x02\x01\x01"),
         "a program (ELF)"},
        {"Windows program", pe, "a Windows program"},
        {"Mach-O, 32-bit", after("\xfe\xed\xfa\xce"), "Mach-O"},
        {"Mach-O, 32-bit, little-endian", after("\xce\xfa\xed\xfe"), "Mach-O"},
        {"Mach-O, 64-bit", after("\xfe\xed\xfa\xcf"), "Mach-O"},
        {"Mach-O, 64-bit, little-endian", after("\xcf\xfa\xed\xfe"), "Mach-O"},
        {"Mach-O, fat", after("\xca\xfe\xba\xbe"), "a macOS program"},
        {"PDF", after("%PDF-1.7\n"), "a PDF document"},
        {"JPEG", after(QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10)), "a JPEG picture"},
        {"JPEG, Exif", after("\xff\xd8\xff\xe1"), "a JPEG picture"},
        {"GIF", after("GIF89a"), "a GIF picture"},
        {"BMP", bmp, "a BMP picture"},
        {"WebP", after(QByteArray("RIFF\x00\x10\x00\x00WEBPVP8 ", 16)), "a WebP picture"},
        {"WAVE", after(QByteArray("RIFF\x00\x10\x00\x00WAVEfmt ", 16)), "a WAVE sound"},
        {"RIFF of another form", riff, "a RIFF file"},
        {"Ogg", after(QByteArray("OggS\0\x02", 6)), "an Ogg sound"},
        {"FLAC", after(QByteArray("fLaC\x00\x00\x00\x22", 8)), "a FLAC sound"},
        {"MP3 with ID3", after(QByteArray("ID3\x03\0\0", 6)), "an MP3 sound"},
        {"MP3 frames", mp3, "an MP3 sound"},
        {"MP4",
         after(QByteArray("\0\0\0\x20"
                          "ftypisom",
                          12)),
         "an MP4 video"},
        {"Matroska", after("\x1a\x45\xdf\xa3"), "a Matroska or WebM video"},
        {"tar", tar, "a tar archive"},
        {"xz",
         after(QByteArray("\xfd"
                          "7zXZ\0",
                          6)),
         "an xz-compressed file"},
        {"zstd", after("\x28\xb5\x2f\xfd"), "a Zstandard-compressed file"},
        {"bzip2", after("BZh91AY&SY"), "a bzip2-compressed file"},
        {"LZ4", after("\x04\x22\x4d\x18"), "an LZ4-compressed file"},
        {"cabinet", after(QByteArray("MSCF\0\0\0\0", 8)), "a Windows cabinet archive"},
        {"SQLite", after(QByteArray("SQLite format 3\0", 16)), "an SQLite database"},
        {"7-Zip", after("7z\xbc\xaf\x27\x1c"), "a 7-Zip archive"},
        {"ASCII text", text, "a text file"},
        {"text with escapes", escapes, "a text file"},
        {"UTF-8 text", utf8, "a text file"},
        {"UTF-16 text, little-endian", utf16le, "a text file"},
        {"UTF-16 text, big-endian", utf16be, "a text file"},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.file << c.refusal;
  }
  void filesThatAreNoStateAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QCOMPARE(QString::fromStdString(Locate(file).name), QString("not a save state"));
    ExpectRefusedUnchanged(Path("notes.st0"), file, {refusal, "not a save state"});
  }

  // A state of another emulator whose header was overwritten is known by
  // what follows the header, and refused as a damaged state of that
  // emulator rather than written as a Nesticle state.
  void statesWithAWipedHeaderAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("format");
    const auto wiped = [](QByteArray file, int length = 16) {
      return file.replace(0, length, QByteArray(length, '\0'));
    };
    const struct {
      const char* name;
      const char* fixture;
      const char* format;
    } cases[] = {
        {"FCEUX, stored", "fceux/orlen2-test-stored.fc0", "FCEUX"},
        {"FCEUX, compressed", "fceux/orlen2-test-compressed.fc0", "FCEUX"},
        {"Nestopia", "nestopia/orlen2-test.nst", "Nestopia"},
        {"Nestopia, zlib", "nestopia/orlen2-test-zlib.nst", "Nestopia"},
        {"RetroArch, RZIP", "retroarch/orlen2-test-rzip.state", "RetroArch"},
        {"RetroArch, plain", "retroarch/orlen2-test-plain.state", "RetroArch"},
        {"RetroArch FCEUmm, RZIP", "retroarch-cores/fceumm-rzip.state", "RetroArch"},
        {"RetroArch FCEUmm, plain", "retroarch-cores/fceumm-plain.state", "RetroArch"},
        {"RetroArch QuickNES, RZIP", "retroarch-cores/quicknes-rzip.state", "RetroArch"},
        {"RetroArch QuickNES, plain", "retroarch-cores/quicknes-plain.state", "RetroArch"},
        {"RetroArch Mesen, RZIP", "retroarch-cores/mesen-rzip.state", "RetroArch"},
        {"Mesen, compressed", "mesen/mesen-2.1.1-compressed.mss", "Mesen"},
        {"Mesen, stored", "mesen/mesen-2.1.1-stored.mss", "Mesen"},
        {"Mednafen, plain", "mednafen/orlen2-test-plain.mca", "Mednafen"},
        {"Nintendulator", "nintendulator/orlen2-test.ns0", "Nintendulator"},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << wiped(Fixture(c.fixture)) << c.format;
    QTest::newRow("VirtuaNES") << wiped(Fixture("virtuanes/orlen2-test.st0"), 32) << "VirtuaNES";
    // gzip's own header is ten bytes; the deflate stream after it is whole.
    QTest::newRow("Mednafen, gzip") << wiped(Fixture("mednafen/orlen2-test-gzip.mca"), 10) << "Mednafen";
  }
  void statesWithAWipedHeaderAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, format);
    ExpectRefusedUnchanged(Path("wiped.st0"), file, {format, "damaged", "header is overwritten"});
  }

  // A Nesticle state starts with the game's battery RAM, which may hold
  // anything, text included: with CPU RAM after it, it is still edited.
  void nesticleStatesAreEditedWhateverTheirBatteryRam_data() {
    QTest::addColumn<QByteArray>("battery");
    QByteArray text;
    while (text.size() < 0x2000) text += "HIGH SCORES  ORLEN  00120  ";
    const struct {
      const char* name;
      QByteArray battery;
    } cases[] = {
        {"random", RandomBytes(0x2000, 5)},
        {"zeros", QByteArray(0x2000, '\0')},
        {"spaces", QByteArray(0x2000, ' ')},
        {"0xFF", QByteArray(0x2000, '\xff')},
        {"text", text.left(0x2000)},
        {"UTF-16 byte order mark, then text", QByteArray("\xff\xfe") + text.left(0x1FFE)},
        {"starts like a Windows program", QByteArray("MZ") + QByteArray(0x1FFE, '\0')},
        {"starts like a BMP picture", QByteArray("BM") + RandomBytes(0x1FFE, 6)},
        {"starts like a JPEG", QByteArray("\xff\xd8\xff\xff") + RandomBytes(0x1FFC, 7)},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.battery;
  }
  void nesticleStatesAreEditedWhateverTheirBatteryRam() {
    QFETCH(QByteArray, battery);
    // CPU RAM as the test program leaves it ($0700 + i = i XOR $5A), zeros
    // elsewhere, then the rest of the state.
    QByteArray ram(0x800, '\0');
    for (int i = 0; i < 0x100; ++i) ram[0x700 + i] = char(i ^ 0x5A);
    const QByteArray file = battery + ram + QByteArray(0x1800, '\0');
    QCOMPARE(QString::fromStdString(Locate(file).name), QString("Nesticle"));
    const QString path = Path("battery.st0");
    WriteFile(path, file);
    QByteArray saved;
    SaveAllAndReopen(path, &saved);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(saved.left(0x2000), battery);
    QCOMPARE(saved.mid(0x2000, 0x800), FromBytes(Edited(ToBytes(ram))));
  }

  // Every kind of damage is refused on load and on save, naming the format,
  // and the file keeps every byte.
  void damagedStatesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("reason");
    const QByteArray packed = Fixture("fceux/orlen2-test-compressed.fc0");
    const QByteArray stored = Fixture("fceux/orlen2-test-stored.fc0");
    const auto with = [](QByteArray bytes, int offset, quint32 value) {
      PutLe32At(bytes, offset, value);
      return bytes;
    };
    QByteArray flipped = packed;
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 0x40); // zlib's checksum
    QByteArray streamHit = packed;
    streamHit[200] = char(streamHit[200] ^ 0xFF);
    QTest::newRow("compressed: bad checksum") << flipped << "FCEUX"
                                              << "does not decode";
    QTest::newRow("compressed: damaged stream") << streamHit << "FCEUX"
                                                << "does not decode";
    QTest::newRow("compressed: cut short") << packed.left(packed.size() - 10) << "FCEUX"
                                           << "cut short";
    QTest::newRow("compressed: header only") << packed.left(16) << "FCEUX"
                                             << "cut short";
    QTest::newRow("compressed: header cut") << packed.left(12) << "FCEUX"
                                            << "header is cut short";
    QTest::newRow("compressed: decoded length one more") << with(packed, 4, Le32At(packed, 4) + 1) << "FCEUX"
                                                         << "does not decode";
    QTest::newRow("compressed: decoded length one less") << with(packed, 4, Le32At(packed, 4) - 1) << "FCEUX"
                                                         << "does not decode";
    QTest::newRow("compressed: length past the end") << with(packed, 12, Le32At(packed, 12) + 1) << "FCEUX"
                                                     << "cut short";
    QTest::newRow("compressed: stream ends before its length")
        << with(packed + "tail", 12, Le32At(packed, 12) + 4) << "FCEUX"
        << "does not decode";
    QTest::newRow("impossible decoded length") << with(packed, 4, 0x7FFFFFFF) << "FCEUX"
                                               << "impossible length";
    QTest::newRow("stored: cut short") << stored.left(stored.size() - 1) << "FCEUX"
                                       << "cut short";
    // Chunk 1 starts the data: its size now runs past the end.
    QTest::newRow("stored: chunk past the end") << with(stored, 17, 0x00FFFFFF) << "FCEUX"
                                                << "past the end";
    // The RAM entry of another size: FCEUX would skip it, so there is none.
    const int ramEntry = 93 - 8;
    QCOMPARE(stored.mid(ramEntry, 4), QByteArray("RAM\0", 4));
    QTest::newRow("stored: RAM of another size") << with(stored, ramEntry + 4, 0x7FF) << "FCEUX"
                                                 << "cut short";
    QByteArray renamed = stored;
    renamed[ramEntry] = 'X';
    QTest::newRow("stored: no RAM entry") << renamed << "FCEUX"
                                          << "no CPU RAM";

    // RetroArch: RZIP around RASTATE around the Nestopia core's state.
    const QByteArray rzip = Fixture("retroarch/orlen2-test-rzip.state");
    const QByteArray plain = Fixture("retroarch/orlen2-test-plain.state");
    QByteArray rzipFlipped = rzip;
    rzipFlipped[rzip.size() - 1] = char(rzipFlipped[rzip.size() - 1] ^ 0x40);
    QTest::newRow("RZIP: bad checksum") << rzipFlipped << "RetroArch"
                                        << "does not decode";
    QTest::newRow("RZIP: cut short") << rzip.left(rzip.size() - 1) << "RetroArch"
                                     << "cut short";
    QTest::newRow("RZIP: more after the data") << rzip + QByteArray(4, '\0') << "RetroArch"
                                               << "more after";
    QTest::newRow("RZIP: total one more") << with(rzip, 12, Le32At(rzip, 12) + 1) << "RetroArch"
                                          << "does not decode";
    QTest::newRow("RZIP: total one less") << with(rzip, 12, Le32At(rzip, 12) - 1) << "RetroArch"
                                          << "does not decode";
    QTest::newRow("RZIP: no chunk size") << with(rzip, 8, 0) << "RetroArch"
                                         << "impossible sizes";
    QTest::newRow("RZIP: chunk size 0xFFFFFFFF") << with(rzip, 8, 0xFFFFFFFF) << "RetroArch"
                                                 << "impossible sizes";
    // A stream that ends before the length its chunk gives: the bytes after
    // it would be lost by a save.
    QTest::newRow("RZIP: stream ends before its chunk") << with(rzip + "tail", 20, Le32At(rzip, 20) + 4) << "RetroArch"
                                                        << "does not decode";
    QTest::newRow("RZIP: version 2") << QByteArray(rzip).replace(6, 1, "\x02") << "RetroArch"
                                     << "header";
    QTest::newRow("RASTATE: version 2") << QByteArray(plain).replace(7, 1, "\x02") << "RetroArch"
                                        << "header";
    QTest::newRow("RASTATE: no END block") << plain.left(plain.size() - 8) << "RetroArch"
                                           << "past the end";
    QTest::newRow("RASTATE: core state past the end") << with(plain, 12, 0x100000) << "RetroArch"
                                                      << "past the end";
    QTest::newRow("RASTATE: no core state") << QByteArray(plain).replace(8, 4, "XMEM") << "RetroArch"
                                            << "no core state";
    // Offsets within the plain state: "NST\x1a" at 16, "CPU\0" at 40, "RAM\0" at 63, its method byte at 71.
    QCOMPARE(plain.mid(63, 4), QByteArray("RAM\0", 4));
    QTest::newRow("another core") << QByteArray(plain).replace(16, 4, "SNES") << "RetroArch"
                                  << "a core this program does not edit";
    QTest::newRow("compressed RAM") << QByteArray(plain).replace(71, 1, "\x01") << "RetroArch"
                                    << "compressed";
    QTest::newRow("RAM kept an unknown way") << QByteArray(plain).replace(71, 1, "\x07") << "RetroArch"
                                             << "does not know";
    QTest::newRow("no RAM chunk") << QByteArray(plain).replace(63, 4, QByteArray("MAR\0", 4)) << "RetroArch"
                                  << "no CPU RAM";
    QTest::newRow("no CPU chunk") << QByteArray(plain).replace(40, 4, QByteArray("UPC\0", 4)) << "RetroArch"
                                  << "no CPU";
    QTest::newRow("RAM of another size") << with(plain, 67, 2048) << "RetroArch"
                                         << "";
    QTest::newRow("CPU chunk past its state") << with(plain, 44, 0x7FFFFFFF) << "RetroArch"
                                              << "past the end";

    // Nestopia on its own: RAM at 0x38, its chunk header at 0x2F.
    const QByteArray nst = Fixture("nestopia/orlen2-test.nst");
    const QByteArray nstZlib = Fixture("nestopia/orlen2-test-zlib.nst");
    QCOMPARE(nst.mid(0x2F, 4), QByteArray("RAM\0", 4));
    QTest::newRow("Nestopia: cut short") << nst.left(nst.size() - 1) << "Nestopia"
                                         << "past the end";
    QTest::newRow("Nestopia: RAM one byte short") << with(nst, 0x33, 0x800) << "Nestopia"
                                                  << "past the end";
    QByteArray badStream = nstZlib;
    const int ramChunk = int(nstZlib.indexOf(QByteArray("RAM\0", 4)));
    badStream[ramChunk + 12] = char(badStream[ramChunk + 12] ^ 0xFF);
    QTest::newRow("Nestopia: compressed RAM damaged") << badStream << "Nestopia"
                                                      << "does not decode";

    // VirtuaNES: the 32-byte header, "REG DATA" (96 bytes) at 0x20, "RAM
    // DATA" (10528) at 0x90, "mmu DATA" at 0x29C0, "CTR DATA", "SND DATA".
    const QByteArray vnes = Fixture("virtuanes/orlen2-test.st0");
    QCOMPARE(vnes.mid(0x90, 8), QByteArray("RAM DATA"));
    const auto vnesVersion = [&](char high) { return QByteArray(vnes).replace(15, 1, QByteArray(1, high)); };
    QTest::newRow("VirtuaNES: header cut short") << vnes.left(20) << "VirtuaNES"
                                                 << "header is cut short";
    QTest::newRow("VirtuaNES: header version 0x0100") << vnesVersion('\x01') << "VirtuaNES"
                                                      << "a save state of VirtuaNES 0.24 or older";
    QTest::newRow("VirtuaNES: header version 0x0300") << vnesVersion('\x03') << "VirtuaNES"
                                                      << "of a version this program does not know";
    QTest::newRow("VirtuaNES: header version 0x0000") << vnesVersion('\0') << "VirtuaNES"
                                                      << "of a version this program does not know";
    QTest::newRow("VirtuaNES: registers of before version 0x0200") << With(vnes, 0x20 + 10, 0x0110) << "VirtuaNES"
                                                                   << "an early VirtuaNES";
    QTest::newRow("VirtuaNES: cut short") << vnes.left(vnes.size() - 1) << "VirtuaNES"
                                          << "past the end";
    QTest::newRow("VirtuaNES: cut in the RAM block") << vnes.left(0x90 + 16 + 100) << "VirtuaNES"
                                                     << "past the end";
    // VirtuaNES stops at the first block name it does not know: a RAM block
    // after it is never loaded.
    QTest::newRow("VirtuaNES: no RAM block") << QByteArray(vnes).replace(0x90, 8, "RAM DATX") << "VirtuaNES"
                                             << "VirtuaNES would load no game memory from it";
    QTest::newRow("VirtuaNES: first block's name damaged")
        << QByteArray(vnes).replace(0x20, 8, "REG DATX") << "VirtuaNES"
        << "VirtuaNES would load no game memory from it";
    QTest::newRow("VirtuaNES: a block of no known name before the RAM's")
        << QByteArray(vnes).insert(0x90, QByteArray("ORLEN2XX\0\0\0\x02", 12) + Le32Bytes(0)) << "VirtuaNES"
        << "VirtuaNES would load no game memory from it";
    // The RAM block's size says whether the game's battery RAM follows; any
    // other size is none VirtuaNES writes.
    QTest::newRow("VirtuaNES: RAM block of 2048 bytes") << With(vnes, 0x90 + 12, 2048) << "VirtuaNES"
                                                        << "2,048 bytes long, a size VirtuaNES never writes";
    QTest::newRow("VirtuaNES: RAM block's size past the end") << With(vnes, 0x90 + 12, 0x7FFFFFFF) << "VirtuaNES"
                                                              << "a size VirtuaNES never writes";
    // The loader fails on a kind of video memory bank it does not know.
    QTest::newRow("VirtuaNES: unknown video bank") << QByteArray(vnes).replace(0x29D0 + 24, 1, "\x40") << "VirtuaNES"
                                                   << "would not load it";
    // A disk block is read only for a game on a disk: whether a RAM block
    // after it is loaded depends on the game.
    const QByteArray noChanges = QByteArray("DISKDATA\0\0\x10\x02", 12) + Le32Bytes(0) + Le32Bytes(0);
    QTest::newRow("VirtuaNES: a disk block before the RAM's") << QByteArray(vnes).insert(0x90, noChanges) << "VirtuaNES"
                                                              << "only if the game is on a disk";
    QTest::newRow("VirtuaNES: a RAM block after a disk block")
        << vnes + noChanges + vnes.mid(0x90, 16 + 10528) << "VirtuaNES"
        << "only if the game is on a disk";
    // A disk block gives no size: its count of changed bytes says how far it runs.
    const QByteArray disk = QByteArray("DISKDATA\0\0\x10\x02", 12) + Le32Bytes(0);
    QTest::newRow("VirtuaNES: disk block cut short") << vnes + disk << "VirtuaNES"
                                                     << "disk block is cut short";
    QTest::newRow("VirtuaNES: disk block past the end") << vnes + disk + Le32Bytes(3) + RandomBytes(8, 4) << "VirtuaNES"
                                                        << "past the end";

    // Nintendulator: the 16-byte header, "CPUS" (2058 bytes) at 0x10, then
    // "PPUS", "APUS", "CONT", "NPRA".
    const QByteArray nss = Fixture("nintendulator/orlen2-test.ns0");
    QCOMPARE(nss.mid(16, 4), QByteArray("CPUS"));
    const auto nssWith = [&](int at, const QByteArray& bytes) {
      return QByteArray(nss).replace(at, bytes.size(), bytes);
    };
    QTest::newRow("Nintendulator: header cut short") << nss.left(12) << "Nintendulator"
                                                     << "header is cut short";
    QTest::newRow("Nintendulator: version 1005") << nssWith(4, "1005") << "Nintendulator"
                                                 << "of version 1005, which this program does not edit";
    QTest::newRow("Nintendulator: version 0900") << nssWith(4, "0900") << "Nintendulator"
                                                 << "of version 900";
    QTest::newRow("Nintendulator: a movie") << nssWith(12, "NMOV") << "Nintendulator"
                                            << "a Nintendulator movie";
    QTest::newRow("Nintendulator: unknown kind") << nssWith(12, "NSAX") << "Nintendulator"
                                                 << "neither NSAV nor NREC";
    QTest::newRow("Nintendulator: cut short") << nss.left(nss.size() - 1) << "Nintendulator"
                                              << "size in its header is not the file's";
    QTest::newRow("Nintendulator: size one more") << With(nss, 8, quint32(nss.size() - 16 + 1)) << "Nintendulator"
                                                  << "size in its header is not the file's";
    QCOMPARE(nss.mid(0x19B6, 4), QByteArray("NPRA"));
    QTest::newRow("Nintendulator: a block past the end") << With(nss, 0x19B6 + 4, 2049) << "Nintendulator"
                                                         << "past the end";
    QTest::newRow("Nintendulator: a block's header cut short")
        << With(nss + QByteArray(4, '\0'), 8, quint32(nss.size() - 16 + 4)) << "Nintendulator"
        << "header is cut short";
    QTest::newRow("Nintendulator: no CPU block") << nssWith(16, "CPUX") << "Nintendulator"
                                                 << "no CPU block";
    // Nintendulator would read RAM across the block's end, or leave bytes unread.
    QTest::newRow("Nintendulator: CPU block of another size") << With(nss, 20, 2057) << "Nintendulator"
                                                              << "holds 2057 bytes, not 2058";
    const QByteArray cpus = nss.mid(16, 8 + 2058);
    QTest::newRow("Nintendulator: two CPU blocks")
        << With(nss + cpus, 8, quint32(nss.size() - 16 + cpus.size())) << "Nintendulator"
        << "two CPU blocks";
  }
  void damagedStatesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, format);
    QFETCH(QString, reason);
    ExpectRefusedUnchanged(Path("damaged.state"), file, {format, reason});
  }

  // A save changes the RAM it means to and nothing else; a compressed
  // state stays compressed, a stored one stored, and the header stays as
  // it was but for the compressed length.
  void saveChangesOnlyTheRam_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("header"); // bytes that stay as they were
    QTest::newRow("FCEUX compressed") << "fceux/orlen2-test-compressed.fc0"
                                      << "FCEUX (compressed)" << 12;
    QTest::newRow("FCEUX stored") << "fceux/orlen2-test-stored.fc0"
                                  << "FCEUX (uncompressed)" << 16;
    QTest::newRow("RetroArch compressed") << "retroarch/orlen2-test-rzip.state"
                                          << "RetroArch, Nestopia core (compressed)" << 20;
    QTest::newRow("RetroArch plain") << "retroarch/orlen2-test-plain.state"
                                     << "RetroArch, Nestopia core (uncompressed)" << 72;
    QTest::newRow("Nestopia") << "nestopia/orlen2-test.nst"
                              << "Nestopia (uncompressed)" << 0x38;
    // Every chunk with a method byte compressed: the RAM chunk's new length
    // runs through CPU and the state; the other chunks stay as they were.
    QTest::newRow("Nestopia, zlib") << "nestopia/orlen2-test-zlib.nst"
                                    << "Nestopia (compressed)" << 4;
    QTest::newRow("VirtuaNES") << "virtuanes/orlen2-test.st0"
                               << "VirtuaNES" << 0xA0;
    QTest::newRow("Nintendulator") << "nintendulator/orlen2-test.ns0"
                                   << "Nintendulator" << 0x22;
  }
  void saveChangesOnlyTheRam() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(int, header);
    const QByteArray before = Fixture(fixture);
    const QString path = Path("edit.state");
    WriteFile(path, before);
    Harness harness;
    StateSnapshot loaded;
    FakeFields fields;
    QVERIFY2(harness.process.LoadState(fields, path.toStdString(), &loaded), harness.reporter.Last().c_str());
    QCOMPARE(QString::fromStdString(loaded.kind.Text()), format);
    QCOMPARE(fields.FieldText(NumericField::Lives), std::string("90")); // $0700 = $5A
    QCOMPARE(fields.FieldText(NumericField::Life), std::string("46"));  // $0774 = $2E
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString(), FieldSelection().set(), &loaded),
             harness.reporter.Last().c_str());

    const QByteArray after = ReadFile(path);
    QCOMPARE(after.left(header), before.left(header));
    const Read oldRead = Locate(before);
    const Read newRead = Locate(after);
    QVERIFY(newRead.located);
    QCOMPARE(QString::fromStdString(newRead.located->kind.Text()), format);
    QCOMPARE(RamOf(after), Edited(RamOf(before)));
    if (oldRead.located->inPlace) {
      QCOMPARE(after.size(), before.size());
      for (int position : Differences(before, after)) {
        const qint64 offset = position - qint64(oldRead.located->ramOffset);
        QVERIFY2(offset >= 0x700 && offset < 0x797, qPrintable(QString("byte %1 changed").arg(position)));
      }
    } else {
      if (format.startsWith("FCEUX")) QCOMPARE(Le32At(after, 12), quint32(after.size() - 16));
      Bytes expected = oldRead.located->decoded;
      const Bytes ram = Edited(RamOf(before));
      std::copy(ram.begin(), ram.end(), expected.begin() + qsizetype(oldRead.located->ramOffset));
      QVERIFY(newRead.located->decoded == expected);
    }
    // What is read back is what was written.
    FakeFields again;
    QVERIFY(harness.process.LoadState(again, path.toStdString()));
    QCOMPARE(again.FieldText(NumericField::Magic), std::string("100"));
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }

  // A compressed Nestopia RAM chunk is built again: the bytes around it stay
  // as they were but for the lengths of the chunks that hold it.
  void nestopiaKeepsEverythingButTheRamChunk() {
    const QByteArray before = Fixture("nestopia/orlen2-test-zlib.nst");
    const QString path = Path("zlib.nst");
    WriteFile(path, before);
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    const QByteArray after = ReadFile(path);
    const Bytes oldBytes = ToBytes(before);
    const Bytes newBytes = ToBytes(after);
    const NestopiaRam oldRam = FindNestopiaRam(oldBytes, 0, oldBytes.size(), "a Nestopia");
    const NestopiaRam newRam = FindNestopiaRam(newBytes, 0, newBytes.size(), "a Nestopia");
    QVERIFY(newRam.compressed);
    QCOMPARE(newRam.payload, oldRam.payload);
    const qsizetype change = qsizetype(newRam.length) - qsizetype(oldRam.length);
    QCOMPARE(after.size(), before.size() + change);
    QByteArray head = after.left(qsizetype(newRam.payload));
    for (const std::size_t field : oldRam.lengths) PutLe32At(head, int(field), Le32At(before, int(field)));
    QCOMPARE(head, before.left(qsizetype(oldRam.payload)));
    QCOMPARE(after.mid(qsizetype(newRam.payload + newRam.length)),
             before.mid(qsizetype(oldRam.payload + oldRam.length)));
    for (const std::size_t field : oldRam.lengths)
      QCOMPARE(qsizetype(Le32At(after, int(field))), qsizetype(Le32At(before, int(field))) + change);
  }

  // VirtuaNES's loader stops, with the state loaded, at a block name it
  // does not know and where too few bytes are left for a block's header:
  // whatever follows the blocks it read is no reason to refuse the state.
  void virtuaNesStopsWhereItsLoaderStops_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("ramAt");
    const QByteArray vnes = Fixture("virtuanes/orlen2-test.st0");
    const QByteArray ramBlock = vnes.mid(0x90, 16 + 10528);
    QTest::newRow("8 bytes after the last block") << vnes + QByteArray(8, '\0') << 0xA0;
    QTest::newRow("15 bytes after the last block") << vnes + RandomBytes(15, 6) << 0xA0;
    QTest::newRow("64 random bytes after the last block") << vnes + RandomBytes(64, 6) << 0xA0;
    QTest::newRow("a block of no known name after the RAM's")
        << QByteArray(vnes).replace(0x29C0, 8, "mmu DATX") << 0xA0;
    QTest::newRow("a second RAM block after one of no known name")
        << vnes + QByteArray("ORLEN2XX\0\0\0\x02", 12) + Le32Bytes(0) + ramBlock << 0xA0;
    // The loader reads each block by its own structure, whatever size the
    // block gives.
    QTest::newRow("the registers' block giving no size") << With(vnes, 0x20 + 12, 0) << 0xA0;
    // Every RAM block read overwrites the RAM: the last is the state's.
    QTest::newRow("a second RAM block") << vnes + ramBlock << int(vnes.size()) + 16;
    QTest::newRow("VirtuaNES 0.97's \"MMU DATA\", then a second RAM block")
        << QByteArray(vnes).replace(0x29C0, 8, "MMU DATA") + ramBlock << int(vnes.size()) + 16;
    // A disk block after the RAM's: read for a game on a disk, a stop for
    // any other; the RAM is loaded either way.
    QTest::newRow("a disk block after the RAM's")
        << vnes + QByteArray("DISKDATA\0\0\x10\x02", 12) + Le32Bytes(0) + Le32Bytes(1) + Le32Bytes(0x12000010) << 0xA0;
  }
  void virtuaNesStopsWhereItsLoaderStops() {
    QFETCH(QByteArray, state);
    QFETCH(int, ramAt);
    const Read read = Locate(state, "orlen2.st0");
    QCOMPARE(QString::fromStdString(read.name), QStringLiteral("VirtuaNES"));
    QVERIFY2(read.located, read.refusal.c_str());
    QCOMPARE(read.located->ramOffset, quint64(ramAt));
    const QString path = Path("walked.st0");
    WriteFile(path, state);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;
    QByteArray expected = state;
    expected.replace(ramAt, 0x800, Edited(state.mid(ramAt, 0x800)));
    QCOMPARE(after, expected);
  }

  // Every state the program edits bears a name of the name table, which the
  // Open dialog's "All save states" and the installer's "Open with" are made
  // from (a core's bare data in a RetroArch ".state" may be another
  // emulator's format: any line's name will do).
  void everyFixtureBearsANameOfTheTable() {
    const QDir fixtures(QStringLiteral(ORLEN2_FIXTURES));
    int seen = 0;
    for (const QString& folder : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      for (const QString& name : QDir(fixtures.filePath(folder)).entryList({"*.*"}, QDir::Files)) {
        if (name.endsWith(".md")) continue;
        const Bytes bytes = ToBytes(Fixture(folder + '/' + name));
        const StateFormat& unit = Recognise(bytes, bytes.size(), name.toStdString());
        try {
          unit.Locate(bytes, bytes.size());
        } catch (const FormatError&) {
          continue; // a kind the program refuses: nothing to offer it for
        }
        const std::vector<const FormatDescriptor*> table = StateNameTable();
        const bool named = std::any_of(table.begin(), table.end(), [&](const FormatDescriptor* line) {
          return std::any_of(line->extensions.begin(), line->extensions.end(),
                             [&](const std::string& ext) { return name.endsWith(QString::fromStdString(ext)); });
        });
        const std::string_view format = unit.Name();
        QVERIFY2(named, qPrintable(QString("%1 (%2): no such name in the table: its unit's descriptor")
                                       .arg(name, QString::fromLatin1(format.data(), int(format.size())))));
        ++seen;
      }
    }
    QVERIFY(seen > 0);
    // Windows offers "Open with" by the last dot only: ".state.auto" is left out.
    const std::vector<std::string> openWith = OpenWithExtensions();
    for (const char* name :
         {".st0", ".fc9", ".fcs", ".state", ".state9", ".nst", ".ns0", ".ns1", ".ns9", ".mc0", ".mca", ".mss"})
      QVERIFY2(std::count(openWith.begin(), openWith.end(), name) == 1, name);
    QVERIFY(std::none_of(openWith.begin(), openWith.end(),
                         [](const std::string& ext) { return ext.find('.', 1) != std::string::npos; }));
  }

  // A save refuses a state whose RAM is no longer where the Open found it.
  void saveRefusesAStateThatMoved() {
    const QString path = Path("moved.fc0");
    WriteFile(path, Fixture("fceux/orlen2-test-stored.fc0"));
    Harness harness;
    FakeFields fields;
    StateSnapshot loaded;
    QVERIFY(harness.process.LoadState(fields, path.toStdString(), &loaded));
    // The emulator saves to the same slot meanwhile, compressed this time.
    const QByteArray now = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, now);
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString(), FieldSelection().set(), &loaded));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("changed since it was opened"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), now);
  }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
