/*
 * Tests for the cuetext helpers that render cues as text: TimeText turns hundredths into
 * "hh:mm:ss.ff" and wraps at 24 hours, AsciiText shows printable bytes and puts a placeholder for
 * the others, HexText and HexPairs write hex pairs, and HexDigitValue reads one hex digit. CueWith
 * builds a TV24Cue from raw bytes, and Q converts the std::string results so QTest can compare
 * them.
 */
#include "cuetext.h"
#include "v24obj.h"

#include <QTest>

namespace {

// The index is cast to uint8_t, so callers pass at most 256 bytes; Length is set only after the
// bytes are stored.
TV24Cue CueWith(const QByteArray& bytes) {
    TV24Cue cue;
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes[i]));
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    return cue;
}

QString Q(const std::string& text) {
    // Latin-1 maps each byte to one QChar, so 0x7F and high bytes compare unchanged.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

class TestCueText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeText_data() {
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << "00:00:00.00";
        // 9050 hundredths is 90.50 s, which gives 00:01:30.50.
        QTest::newRow("9050") << 9050 << "00:01:30.50";
        QTest::newRow("123456") << 123456 << "00:20:34.56";
        QTest::newRow("last of the day") << 8639999 << "23:59:59.99";
        // 8640000 hundredths is exactly 24 h, so the hours wrap to 00.
        QTest::newRow("wraps at 24 h") << 8640000 << "00:00:00.00";
        QTest::newRow("wraps past 24 h") << 8640100 << "00:00:01.00";
        // 16777215 hundredths is 46:36:12.15, and after the 24 h wrap it shows as 22:36:12.15.
        QTest::newRow("largest in a file") << 16777215 << "22:36:12.15";
    }
    void timeText() {
        QFETCH(int, time);
        QTEST(Q(cuetext::TimeText(time)), "expected");
    }

    void dataTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ascii");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        // 0x0D and 0x80 are outside the printable range and become the placeholder.
        QTest::newRow("unprintables") << QByteArray("\x48\x69\x0D\x80", 4) << "Hi.."
                                      << "48 69 0D 80";
        // 0x20 and 0x7F are kept as they are, while 0x1F and 0xFF just outside them become '.'.
        QTest::newRow("edges of printable") << QByteArray("\x20\x7F\x1F\xFF", 4) << " \x7F.."
                                            << "20 7F 1F FF";
    }
    void dataTexts() {
        QFETCH(QByteArray, bytes);
        const TV24Cue cue = CueWith(bytes);
        QTEST(Q(cuetext::AsciiText(cue, '.')), "ascii");
        QTEST(Q(cuetext::HexText(cue)), "hex");
    }

    void hexPairs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QByteArray() << true << ' ' << "";
        QTest::newRow("one, grid") << QByteArray("\x0a", 1) << true << ' ' << "0A";
        QTest::newRow("grid") << QByteArray("\x00\x7f\xff", 3) << true << ' ' << "00 7F FF";
        // Lower case with '\0' as separator gives the pairs with nothing between them.
        QTest::newRow("json") << QByteArray("\x00\x7f\xab", 3) << false << '\0' << "007fab";
    }
    void hexPairs() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, upper);
        QFETCH(char, separator);
        QFETCH(QString, expected);
        const std::string text = cuetext::HexPairs(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                   std::size_t(bytes.size()), upper, separator);
        QCOMPARE(Q(text), expected);
    }

    void hexDigitValue() {
        const QString digits = QStringLiteral("0123456789abcdef");
        for (int v = 0; v < 16; ++v) {
            QCOMPARE(cuetext::HexDigitValue(digits.at(v).unicode()), v);
            QCOMPARE(cuetext::HexDigitValue(digits.at(v).toUpper().unicode()), v);
        }
        // '/', ':', '@' and '`' sit just outside the digit and letter ranges; the fullwidth digit
        // checks that only ASCII counts.
        for (const char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\xFF10' /* fullwidth 0 */})
            QCOMPARE(cuetext::HexDigitValue(c), -1);
    }

    void gridPlaceholderAndLongHex() {
        // Without a placeholder argument, an unprintable byte shows as the character with code 1.
        // The texts are not cut at 200 bytes: 200 pairs plus 199 spaces make 599 characters.
        const TV24Cue cue = CueWith(QByteArray(200, '\x05'));
        QCOMPARE(Q(cuetext::AsciiText(cue)), QString(200, QChar(1)));
        QCOMPARE(cuetext::HexText(cue).size(), 599u);
    }

    // Bytes above a shortened Length are not part of the texts.
    void textsStopAtLength() {
        TV24Cue cue = CueWith("ABCDE");
        // The bytes past Length stay stored in the cue but must not show.
        cue.Length = 2;
        QCOMPARE(Q(cuetext::AsciiText(cue, '.')), QStringLiteral("AB"));
        QCOMPARE(Q(cuetext::HexText(cue)), QStringLiteral("41 42"));
    }
};

QTEST_APPLESS_MAIN(TestCueText)
#include "tst_cuetext.moc"
