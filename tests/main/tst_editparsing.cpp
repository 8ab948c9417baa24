/*
 * Checks the parsing helpers behind the editor fields: time text in the fixed form HH:MM:SS.hh
 * giving a count of hundredths, ASCII text merged with a cue's old bytes, hex text giving bytes,
 * and single hex digits. Each data function fills a table of rows that its paired test function
 * reads back through QFETCH, so the two are kept in step by column name and type.
 */
#include "editparsing.h"

#include <QTest>

using Bytes = std::vector<std::uint8_t>;
// Registers the byte vector with Qt's meta-type system so that it can be a QTest data column and
// be compared by QCOMPARE.
Q_DECLARE_METATYPE(Bytes)

class TestEditParsing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeText_data();
    void timeText();
    void asciiText_data();
    void asciiText();
    void hexText_data();
    void hexText();
    void hexDigits();
};

void TestEditParsing::timeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("time");

    // An hour is 360000 hundredths, a minute 6000 and a second 100, so 00:01:30.50 is 6000 + 3000
    // + 50 = 9050.
    QTest::newRow("plain") << u"00:01:30.50"_qs << true << 9050;
    // Hours as typed, up to the last time a file holds; minutes and seconds limited to 59.
    QTest::newRow("all nines limited to the last time") << u"99:99:99.99"_qs << true << 16777215;
    // 61 minutes and 61 seconds become 59 each, giving 59 * 6000 + 59 * 100 + 61 = 359961, while
    // the hundredths stay 61.
    QTest::newRow("minutes and seconds limited") << u"25:61:61.61"_qs << true << 25 * 360000 + 359961;
    QTest::newRow("past 24 hours") << u"30:00:00.00"_qs << true << 30 * 360000;
    // 46 * 360000 + 36 * 6000 + 12 * 100 + 15 = 16777215, so anything later is held at that value.
    QTest::newRow("the last time") << u"46:36:12.15"_qs << true << 16777215;
    QTest::newRow("one past the last time") << u"46:36:12.16"_qs << true << 16777215;
    QTest::newRow("47 hours") << u"47:00:00.00"_qs << true << 16777215;
    // Each blank is a 0 digit in its place: "1 " is 10 hours, "3 " is 30 minutes and ".5 " is 50
    // hundredths, giving 3600000 + 180000 + 50.
    QTest::newRow("blanks count as 0") << u"1 :3 :  .5 "_qs << true << 3780050;
    QTest::newRow("all blank") << u"  :  :  .  "_qs << true << 0;
    QTest::newRow("hundredths not limited") << u"00:00:00.99"_qs << true << 99;
    QTest::newRow("letters count as 0")
        << u"x1:2y:3z.4q"_qs << true << 1 * 360000 + 20 * 6000 + 30 * 100 + 40;
    // Only text of exactly eleven characters with ':' ':' '.' in their places parses.
    QTest::newRow("too short") << u"00:01:30.5"_qs << false << 0;
    QTest::newRow("too long") << u"00:01:30.500"_qs << false << 0;
    QTest::newRow("wrong literal") << u"00.01:30.50"_qs << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
}

void TestEditParsing::timeText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, time);
    const auto parsed = editparsing::ParseTimeText(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, time);
}

void TestEditParsing::asciiText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Bytes>("old");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<Bytes>("expected");

    // Character code 1 marks a placeholder, and it stands for the old byte at the same position.
    const QChar one(1);
    QTest::newRow("hello") << u"Hello"_qs << Bytes{} << 16 << Bytes{0x48, 0x65, 0x6C, 0x6C, 0x6F};
    QTest::newRow("20 characters keep 16")
        << u"abcdefghijklmnopqrst"_qs << Bytes{} << 16
        << Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    QTest::newRow("300 characters keep 16") << QString(300, u'x') << Bytes{} << 16 << Bytes(16, 'x');
    QTest::newRow("300 characters keep 249") << QString(300, u'x') << Bytes{} << 249 << Bytes(249, 'x');
    QTest::newRow("empty") << QString() << Bytes{0x41} << 16 << Bytes{};
    QTest::newRow("blank and 127 as they are")
        << (u" "_qs + QChar(127)) << Bytes{} << 16 << Bytes{0x20, 0x7F};
    QTest::newRow("placeholder keeps its byte, C appended")
        << (u"A"_qs + one + u"BC"_qs) << Bytes{0x41, 0x0D, 0x42} << 16 << Bytes{0x41, 0x0D, 0x42, 0x43};
    QTest::newRow("placeholder takes the byte of the position where it now stands")
        << (QString(one) + u"B"_qs) << Bytes{0x41, 0x0D, 0x42} << 16 << Bytes{0x41, 0x42};
    // A character of code 128 or above takes the old byte at its position, or 0 when the old data
    // is shorter.
    QTest::newRow("code 128 past the old data stores 0")
        << (u"ABC"_qs + QChar(0x80)) << Bytes{1, 2, 3} << 16 << Bytes{'A', 'B', 'C', 0};
    QTest::newRow("code 128 in place of the second keeps the old second")
        << (u"A"_qs + QChar(0xE4) + u"C"_qs) << Bytes{1, 2, 3} << 16 << Bytes{'A', 2, 'C'};
    QTest::newRow("control character in the spare row stores 0")
        << (u"A"_qs + QChar(9)) << Bytes{} << 16 << Bytes{'A', 0};
    // The 16 is only the test default: maxBytes alone sets the limit, here 249.
    QTest::newRow("placeholders past 16 keep their bytes")
        << QString(20, one) << Bytes(20, 0x90) << 249 << Bytes(20, 0x90);
}

void TestEditParsing::asciiText() {
    QFETCH(QString, text);
    QFETCH(Bytes, old);
    QFETCH(int, maxBytes);
    QFETCH(Bytes, expected);
    QCOMPARE(editparsing::ParseAsciiText(text, old, maxBytes), expected);
}

void TestEditParsing::hexText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Bytes>("expected");

    QTest::newRow("lone digit at the end dropped") << u"41 42 4 "_qs << Bytes{0x41, 0x42};
    // Only two adjacent hex digits make a byte, so "4G" yields nothing and scanning goes on at
    // "42".
    QTest::newRow("broken pair dropped") << u"4G 42"_qs << Bytes{0x42};
    QTest::newRow("lower case") << u"ab"_qs << Bytes{0xAB};
    QTest::newRow("all blank") << QString(47, u' ') << Bytes{};
    QTest::newRow("no separators needed") << u"0D0A"_qs << Bytes{0x0D, 0x0A};
    // "4 1" yields nothing, because a blank between two digits breaks the pair.
    QTest::newRow("blank between digits drops the pair") << u"4 1 42"_qs << Bytes{0x42};
    QTest::newRow("non-hex first characters skipped") << u"zz ff"_qs << Bytes{0xFF};
    QTest::newRow("no limit of its own") << QString(u"01 "_qs).repeated(20).trimmed() << Bytes(20, 0x01);
}

void TestEditParsing::hexText() {
    QFETCH(QString, text);
    QFETCH(Bytes, expected);
    QCOMPARE(editparsing::ParseHexText(text), expected);
}

void TestEditParsing::hexDigits() {
    const QString digits = u"0123456789ABCDEFabcdef"_qs;
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (qsizetype i = 0; i < digits.size(); ++i) {
        QVERIFY(editparsing::IsHexDigit(digits.at(i)));
        QCOMPARE(editparsing::HexValue(digits.at(i)), values[i]);
    }
    // These characters sit just outside the digit ranges ('/' and ':' around 0-9, '@' and 'G'
    // around A-F, '`' and 'g' around a-f); HexValue gives 0 for each.
    for (const QChar c : u"gG/:@`x -"_qs) {
        QVERIFY(!editparsing::IsHexDigit(c));
        QCOMPARE(editparsing::HexValue(c), 0);
    }
}

// No QApplication is created, since the parsing functions need none.
QTEST_APPLESS_MAIN(TestEditParsing)
#include "tst_editparsing.moc"
