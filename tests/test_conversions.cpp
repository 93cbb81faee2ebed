// The conversions between field texts, numbers and file bytes.
#include "platform/conversions.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace orlen2;

// QtTest runs each private slot as a test; a slot ending in _data fills a table, and its partner
// slot without the suffix runs once per row, reading columns with QFETCH.
class TestConversions : public QObject {
  Q_OBJECT

private slots:
  // The rows fix how NumericValue reads a field: blanks, tabs and newlines are skipped even
  // between digits, but a carriage return ends the number ("1\r2" gives 1). Reading stops at the
  // first character that cannot continue it ("8a" gives 8, "1.2.3" gives 1.2). An incomplete
  // exponent is dropped ("1e-" gives 1), and &H and &O mark hex and octal digits. Text with no
  // leading number gives 0, and overflow gives signed HUGE_VAL.
  void numericValue_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    const struct {
      const char* text;
      double value;
    } cases[] = {
        {"", 0},       {"12", 12},   {"x1", 0},        {"8a", 8},     {"3x", 3},           {"7.5", 7.5},
        {"255", 255},  {"1 2", 12},  {"\t1\n2 ", 12},  {" - 5", -5},  {"1.2.3", 1.2},      {"1e3", 1000},
        {"1E+2", 100}, {"1e", 1},    {"1e-", 1},       {"2e-1", 0.2}, {"&HF", 15},         {"&hff", 255},
        {"&O17", 15},  {"&o8", 0},   {"&H", 0},        {"&", 0},      {"&X1", 0},          {"-", 0},
        {"+", 0},      {".5", 0.5},  {"5.", 5},        {"+5", 5},     {"-5", -5},          {"--5", 0},
        {"0012", 12},  {"1\r2", 1},  {"abc", 0},       {"-0", 0},     {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},
        {"1e-999", 0}, {"0e999", 0}, {"0.000e400", 0},
    };
    for (const auto& c : cases) QTest::newRow(c.text) << QByteArray(c.text) << c.value;
  }
  void numericValue() {
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QCOMPARE(NumericValue(text.toStdString()), value);
  }

  void longInputsStayDefined() {
    // Thousands of hex digits or decimal digits grow towards infinity, never
    // into an undefined conversion.
    const std::string hex = "&H" + std::string(5000, 'F');
    QVERIFY(std::isinf(NumericValue(hex)));
    // An infinite value is never a byte, so the overflowing hex text is refused rather than
    // wrapped.
    QVERIFY(!ToByte(NumericValue(hex)));
    const std::string digits(400, '9');
    QVERIFY(std::isinf(NumericValue(digits)));
    // 1e-401 is below the smallest double, so it reads as exactly zero.
    QCOMPARE(NumericValue("0." + std::string(400, '0') + "1"), 0.0);
    // An exponent too long for any integer type still saturates to HUGE_VAL.
    QCOMPARE(NumericValue("1e99999999999999999999"), HUGE_VAL);
  }

  // ToByte rounds half to even, then checks 0..255: 255.4 rounds to 255 and passes, 255.5 rounds
  // to 256 and fails, -0.5 rounds to zero and gives 0, and -0.6 rounds to -1 and fails.
  void toByte_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte"); // -1: refused
    const struct {
      const char* name;
      double value;
      int byte;
    } cases[] = {
        {"0", 0, 0},
        {"12", 12, 12},
        {"255", 255, 255},
        {"2.5 ties to even", 2.5, 2},
        {"3.5 ties to even", 3.5, 4},
        {"6.5", 6.5, 6},
        {"7.5", 7.5, 8},
        {"254.5", 254.5, 254},
        {"255.4", 255.4, 255},
        {"255.5 fails", 255.5, -1},
        {"256", 256, -1},
        {"-0.5 gives 0", -0.5, 0},
        {"-0.6 fails", -0.6, -1},
        {"-1", -1, -1},
        {"-5", -5, -1},
        {"infinity", HUGE_VAL, -1},
        {"-infinity", -HUGE_VAL, -1},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), -1},
        {"1e300", 1e300, -1},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.value << c.byte;
  }
  void toByte() {
    QFETCH(double, value);
    QFETCH(int, byte);
    const auto result = ToByte(value);
    if (byte < 0) {
      QVERIFY(!result.has_value());
    } else {
      QVERIFY(result.has_value());
      QCOMPARE(int(*result), byte);
    }
  }

  // Unreadable text becomes 0, a valid byte rather than a refusal, while "-5" parses fine and only
  // ToByte refuses it.
  void textsOfFieldsBecomeBytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("byte");
    QTest::newRow("12") << QByteArray("12") << 12;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("letters") << QByteArray("abc") << 0;
    QTest::newRow("3x") << QByteArray("3x") << 3;
    QTest::newRow("7.5") << QByteArray("7.5") << 8;
    QTest::newRow("6.5") << QByteArray("6.5") << 6;
    QTest::newRow("&HF") << QByteArray("&HF") << 15;
    QTest::newRow("-5 refused") << QByteArray("-5") << -1;
  }
  void textsOfFieldsBecomeBytes() {
    QFETCH(QByteArray, text);
    QFETCH(int, byte);
    const auto result = ToByte(NumericValue(text.toStdString()));
    // An empty result maps to -1 so one comparison covers both outcomes.
    QCOMPARE(result ? int(*result) : -1, byte);
  }

  void numberText() {
    // Whole numbers are written without a decimal point, and negatives with a leading minus.
    QCOMPARE(NumberText(0), std::string("0"));
    QCOMPARE(NumberText(7), std::string("7"));
    QCOMPARE(NumberText(255), std::string("255"));
    QCOMPARE(NumberText(-5), std::string("-5"));
    // Every byte reads back to itself.
    for (int b = 0; b < 256; ++b) QCOMPARE(NumericValue(NumberText(b)), double(b));
  }
};

QTEST_APPLESS_MAIN(TestConversions)
#include "test_conversions.moc"
