// Helpers of the tests that read and write emulators' states: the fixtures,
// little-endian numbers in byte arrays, the one full save every such test
// makes and the RAM it must leave, and the program's own reading of a file.
#pragma once

#include "formats/codec.h"
#include "formats/format.h"
#include "support.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtTest>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace testing {

// A state under tests/fixtures ("fceux/orlen2-test-stored.fc0").
inline QByteArray FixtureFile(const QString& relative) {
  const QByteArray bytes = ReadFile(QStringLiteral(ORLEN2_FIXTURES "/") + relative);
  if (bytes.isEmpty()) qFatal("fixture %s is missing", qPrintable(relative));
  return bytes;
}

inline orlen2::Bytes ToBytes(const QByteArray& bytes) { return orlen2::Bytes(bytes.begin(), bytes.end()); }
inline QByteArray FromBytes(const orlen2::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline quint32 Le32At(const QByteArray& bytes, int offset) {
  quint32 value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<quint8>(bytes.at(offset + i));
  return value;
}
inline void PutLe32At(QByteArray& bytes, int offset, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (8 * i));
}
// The number's four bytes, little-endian.
inline QByteArray Le32Bytes(quint32 value) {
  QByteArray bytes(4, '\0');
  PutLe32At(bytes, 0, value);
  return bytes;
}
// `bytes` with the number at `offset` replaced.
inline QByteArray With(QByteArray bytes, int offset, quint32 value) {
  PutLe32At(bytes, offset, value);
  return bytes;
}

// What every full save of these tests writes: all eight fields, both runs
// and the Thrust marker.
inline FakeFields AllSet() {
  FakeFields fields;
  fields.texts = {{orlen2::NumericField::Lives, "7"},       {orlen2::NumericField::Magic, "100"},
                  {orlen2::NumericField::Life, "200"},      {orlen2::NumericField::Sword, "5"},
                  {orlen2::NumericField::MagicLevel, "4"},  {orlen2::NumericField::LifeLevel, "6"},
                  {orlen2::NumericField::LifePotions, "3"}, {orlen2::NumericField::MagicContainers, "2"}};
  fields.spells = "Have all Spells    ON ";
  fields.items = "Have all Items     ON ";
  fields.thrust = 1;
  return fields;
}
// The 2 KiB of CPU RAM `ram` after that save.
template <typename Ram> Ram Edited(Ram ram) {
  const std::pair<int, int> values[] = {{0x700, 7}, {0x773, 100}, {0x774, 200}, {0x777, 5},
                                        {0x778, 4}, {0x779, 6},   {0x783, 3},   {0x784, 2}};
  using Byte = typename Ram::value_type;
  for (const auto& [address, value] : values) ram[address] = Byte(value);
  for (int a = 0x77B; a <= 0x782; ++a) ram[a] = Byte(1);
  for (int a = 0x785; a <= 0x78C; ++a) ram[a] = Byte(1);
  ram[0x796] = Byte(20);
  return ram;
}

// The values the test program's pattern ($0700 + i = i XOR $5A) shows in
// the fields.
inline void ExpectPatternShown(const FakeFields& fields) {
  const std::pair<orlen2::NumericField, const char*> shown[] = {
      {orlen2::NumericField::Lives, "90"},        {orlen2::NumericField::Magic, "41"},
      {orlen2::NumericField::Life, "46"},         {orlen2::NumericField::Sword, "45"},
      {orlen2::NumericField::MagicLevel, "34"},   {orlen2::NumericField::LifeLevel, "35"},
      {orlen2::NumericField::LifePotions, "217"}, {orlen2::NumericField::MagicContainers, "222"}};
  for (const auto& [field, text] : shown) QCOMPARE(fields.FieldText(field), std::string(text));
}

// Writes `file` at `path` and opens it as the editor does, into `fields`
// and `snapshot`.
inline void OpenCopy(const QString& path, const QByteArray& file, FakeFields* fields, orlen2::StateSnapshot* snapshot) {
  WriteFile(path, file);
  Harness harness;
  QVERIFY2(harness.process.LoadState(*fields, path.toStdString(), snapshot), harness.reporter.Last().c_str());
}

// Opens the state at `path` as the editor does, saves every value of
// AllSet() into it and opens it again, which must show those values.
// `after` gets the file's bytes after the save; a caller checks
// QTest::currentTestFailed() before using them.
inline void SaveAllAndReopen(const QString& path, QByteArray* after) {
  Harness harness;
  FakeFields fields;
  orlen2::StateSnapshot loaded;
  QVERIFY2(harness.process.LoadState(fields, path.toStdString(), &loaded), harness.reporter.Last().c_str());
  QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString(), orlen2::FieldSelection().set(), &loaded),
           harness.reporter.Last().c_str());
  *after = ReadFile(path);
  FakeFields again;
  QVERIFY2(harness.process.LoadState(again, path.toStdString()), harness.reporter.Last().c_str());
  for (const auto& [field, text] : AllSet().texts) QCOMPARE(again.FieldText(field), text);
}

// The file read as the program reads it under `name`: the format that won,
// and where its RAM lies or why it is refused. The name is Nesticle's unless
// told, as a file without a header of its own is Nesticle's only by its name.
struct Read {
  std::string name;
  std::optional<orlen2::Located> located;
  std::string refusal;
};
inline Read Locate(const QByteArray& file, const std::string& name = "state.st0") {
  const orlen2::Bytes bytes = ToBytes(file);
  const orlen2::StateFormat& format = orlen2::Recognise(bytes, bytes.size(), name);
  try {
    return {std::string(format.Name()), format.Locate(bytes, bytes.size()), {}};
  } catch (const orlen2::FormatError& error) {
    return {std::string(format.Name()), std::nullopt, error.what()};
  }
}
// The state's 2 KiB of CPU RAM, as the program finds it.
inline orlen2::Bytes RamOf(const QByteArray& file) {
  const Read read = Locate(file);
  if (!read.located) qFatal("%s", read.refusal.c_str());
  const orlen2::Located& l = *read.located;
  const orlen2::Bytes source = l.inPlace ? ToBytes(file) : l.decoded;
  return orlen2::Bytes(source.begin() + qsizetype(l.ramOffset),
                       source.begin() + qsizetype(l.ramOffset + orlen2::kCpuRamSize));
}

// Names in a folder, hidden ones included: no save leaves a file behind.
inline QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Writes `file` at `path`, then loads and saves it: both must be refused
// with a message holding each of `parts`, no field may change, and the file
// must stay byte for byte as it was, with no new file beside it.
inline void ExpectRefusedUnchanged(const QString& path, const QByteArray& file, const QStringList& parts) {
  WriteFile(path, file);
  Harness harness;
  FakeFields fields;
  QVERIFY(!harness.process.LoadState(fields, path.toStdString()));
  QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
  QCOMPARE(fields.sets, 0);
  QCOMPARE(int(harness.reporter.failures.size()), 2);
  // Both refusals say what the file is, and that it was not changed.
  for (const orlen2::Failure& failure : harness.reporter.failures) {
    for (const QString& part : parts)
      QVERIFY2(QString::fromStdString(failure.Told()).contains(part), failure.Told().c_str());
    QVERIFY2(failure.fate == orlen2::Fate::NotChanged, failure.Told().c_str());
    QVERIFY2(QString::fromStdString(failure.Message()).endsWith("; it was not changed"), failure.Told().c_str());
  }
  QCOMPARE(ReadFile(path), file);
  QCOMPARE(FolderEntries(QFileInfo(path).absolutePath()).filter("orlen2-"), QStringList());
}

// A file of 16 KiB of random bytes (seeded) that begins with `head`.
inline QByteArray FileBeginningWith(const QByteArray& head, quint32 seed) {
  QByteArray file = RandomBytes(16384, seed);
  file.replace(0, head.size(), head);
  return file;
}

// `file` must be recognised as `format` under the name `path`. Written at `path` and opened and
// saved through the program: a Nesticle state (whose first bytes may hold
// anything) loads and saves; any other kind is refused with a message
// holding `refusal`, and the file keeps every byte.
inline void ExpectRecognised(const QString& path, const QByteArray& file, const QString& format,
                             const QString& refusal) {
  const orlen2::Bytes bytes = ToBytes(file);
  QCOMPARE(QString::fromStdString(std::string(orlen2::Recognise(bytes, bytes.size(), path.toStdString()).Name())),
           format);
  if (format != "Nesticle") {
    ExpectRefusedUnchanged(path, file, {refusal});
    return;
  }
  WriteFile(path, file);
  Harness harness;
  FakeFields fields;
  QVERIFY2(harness.process.LoadState(fields, path.toStdString()), harness.reporter.Last().c_str());
  QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
}

} // namespace testing
