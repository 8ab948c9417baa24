// The cue-text codec on its own, over the shared table of text cases.
#include "cuetext.h"
#include "cuetextcases.h"
#include "v24obj.h"

#include <QTest>

namespace {

// Builds a cue whose first bytes are the given ones and sets Length to their count. Both the index
// and Length are cast to uint8_t, so callers keep the array at 255 bytes or fewer.
TV24Cue CueWith(const QByteArray& bytes) {
    TV24Cue cue;
    for (int i = 0; i < bytes.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes[i]));
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    return cue;
}

// Turns codec output into a QString read as UTF-8. The size is passed explicitly, so embedded NUL
// bytes are kept.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Views the array's bytes without copying them. The view is only valid while that QByteArray lives
// unchanged; each use here ends within the same full expression or uses a named local.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Wraps a byte vector as a QByteArray, so codec output can be compared with QCOMPARE and shown
// with toHex.
QByteArray Bytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

// QtTest runs each slot once per row of the table filled by its _data slot.
class TestCueText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Times are in hundredths of a second. For 123456: 1234 seconds and 56 hundredths, and 1234 s
    // is 20 min 34 s, giving 00:20:34.56. Hours do not wrap at a day. A negative time is its
    // magnitude with a leading minus; INT32_MIN's magnitude is one more than INT32_MAX, hence .48
    // against .47.
    void formatTime_data() {
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00:00.00";
        QTest::newRow("123456") << 123456 << "00:20:34.56";
        QTest::newRow("last of a day") << 8639999 << "23:59:59.99";
        QTest::newRow("a day, no wrap") << 8640000 << "24:00:00.00";
        QTest::newRow("24-bit limit") << 16777215 << "46:36:12.15";
        QTest::newRow("largest") << 2147483647 << "5965:13:56.47";
        QTest::newRow("negative") << -1 << "-00:00:00.01";
        QTest::newRow("smallest") << int(INT32_MIN) << "-5965:13:56.48";
    }
    // Every time within a file reads back as itself.
    void formatTime() {
        QFETCH(int, time);
        QFETCH(QString, text);
        QCOMPARE(Q(cuetext::FormatTime(time)), text);
        // The round trip through ParseTime is checked only from 0 to v24limits::LastTime. Outside
        // that range only the formatted text is compared.
        if (time >= 0 && time <= v24limits::LastTime)
            QCOMPARE(cuetext::ParseTime(cuetext::FormatTime(time)), std::optional<std::int32_t>(time));
    }

    void readTime_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("time"); // -1: refused
        QTest::addColumn<QString>("errorPart");
        for (const cuetextcases::TimeCase& c : cuetextcases::Times)
            QTest::newRow(c.name) << QByteArray(c.text) << c.time << QString::fromUtf8(c.errorPart);
        // The empty text is added here rather than in the shared table, and must be refused with a
        // message quoting the empty value.
        QTest::newRow("empty") << QByteArray() << -1 << "\"\" ist keine Zeit";
    }
    void readTime() {
        QFETCH(QByteArray, text);
        QFETCH(int, time);
        QFETCH(QString, errorPart);
        const cuetext::TimeRead read = cuetext::ReadTime(View(text));
        // A row's time of -1 marks a refusal, so Ok() must hold exactly when the expected time is
        // non-negative.
        QCOMPARE(read.Ok(), time >= 0);
        if (time >= 0)
            QCOMPARE(read.time, time);
        else
            QVERIFY2(Q(read.error).contains(errorPart), read.error.c_str());
        // value_or(-1) maps a refusal to the table's own -1 marker, so one compare checks that
        // ParseTime agrees with ReadTime on both accepting and refusing.
        QCOMPARE(cuetext::ParseTime(View(text)).value_or(-1), time);
        // Without a sign an offset is the same time.
        QCOMPARE(cuetext::ParseOffset(View(text)).value_or(-1), time);
    }

    // Offsets can be negative, so validity has its own column instead of the -1 marker used for
    // times.
    void readOffset_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("valid");
        for (const cuetextcases::OffsetCase& c : cuetextcases::Offsets)
            QTest::newRow(c.name) << QByteArray(c.text) << c.offset << c.valid;
    }
    void readOffset() {
        QFETCH(QByteArray, text);
        QFETCH(int, offset);
        QFETCH(bool, valid);
        const cuetext::TimeRead read = cuetext::ReadOffset(View(text));
        QCOMPARE(read.Ok(), valid);
        if (valid)
            QCOMPARE(read.time, offset);
        else
            QVERIFY2(read.error.starts_with("\"" + text.toStdString() + "\""), read.error.c_str());
        // A signed text is never a time.
        if (text.startsWith('-') || text.startsWith('+'))
            QVERIFY(!cuetext::ParseTime(View(text)));
    }

    void readHex_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes"); // hex; empty with errorPart: refused
        QTest::addColumn<QString>("errorPart");
        for (const cuetextcases::HexCase& c : cuetextcases::Hexes)
            QTest::newRow(c.name) << QByteArray(c.text) << QByteArray(c.bytes)
                                  << QString::fromUtf8(c.errorPart);
    }
    void readHex() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, errorPart);
        // read starts as the single sentinel byte 0x99. The whole vector is compared afterwards,
        // so a success must replace it and a failure must leave it untouched.
        std::vector<std::uint8_t> read = {0x99};
        // The third argument is the most bytes one text may yield, as readHexLimit shows.
        const std::string error = cuetext::ReadHex(View(text), read, 249);
        if (errorPart.isEmpty()) {
            QVERIFY2(error.empty(), error.c_str());
            QCOMPARE(Bytes(read).toHex(), bytes);
        } else {
            QVERIFY2(Q(error).contains(errorPart), error.c_str());
            QCOMPARE(Bytes(read), QByteArray("\x99")); // left alone
        }
    }

    void readHexLimit() {
        std::vector<std::uint8_t> read;
        // Sixteen 'a' bytes hex-encoded without separators give 32 digits. This is exactly at the
        // limit of 16, so it is accepted.
        QVERIFY(cuetext::ReadHex(View(QByteArray(16, 'a').toHex()), read, 16).empty());
        QCOMPARE(read.size(), 16u);
        // Seventeen bytes, written as pairs with single spaces, are one over the limit. The
        // message states both the count found and the limit.
        QCOMPARE(Q(cuetext::ReadHex(View(QByteArray(17, 'a').toHex(' ')), read, 16)),
                 QStringLiteral("17 Bytes; eine Zeile hält höchstens 16"));
        // The vector still holds the 16 bytes from the first read, so a refused ReadHex leaves its
        // output as it was even when it is not empty.
        QCOMPARE(read.size(), 16u);
    }

    void escapedAscii_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes"); // hex
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("errorPart");
        for (const cuetextcases::AsciiCase& c : cuetextcases::Asciis) {
            // When a case gives no written form, the input text itself is the form EscapedAscii
            // must produce.
            QTest::newRow(c.name) << QByteArray(c.text) << QByteArray(c.bytes)
                                  << QByteArray(c.written != nullptr ? c.written : c.text)
                                  << QString::fromUtf8(c.errorPart);
        }
    }
    void escapedAscii() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, written);
        QFETCH(QString, errorPart);
        // The same 0x99 sentinel as in readHex: untouched on refusal, replaced on success.
        std::vector<std::uint8_t> read = {0x99};
        const std::string error = cuetext::ReadEscapedAscii(View(text), read, 249);
        if (!errorPart.isEmpty()) {
            QVERIFY2(Q(error).contains(errorPart), error.c_str());
            QCOMPARE(Bytes(read), QByteArray("\x99"));
            return;
        }
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(Bytes(read).toHex(), bytes);
        // Writing the decoded bytes back must give the written form, which differs from the input
        // only where the case says so.
        QCOMPARE(QByteArray::fromStdString(cuetext::EscapedAscii(read.data(), read.size())), written);
    }

    // Every byte value written with escapes reads back as itself.
    void escapedAsciiEveryByte() {
        // One byte of each value 0 to 255, in order, so every escape the writer can produce is
        // exercised.
        std::vector<std::uint8_t> all(256);
        for (int b = 0; b < 256; ++b)
            all[std::size_t(b)] = std::uint8_t(b);
        const std::string text = cuetext::EscapedAscii(all.data(), all.size());
        std::vector<std::uint8_t> back;
        // A limit of exactly 256 accepts all bytes; with 255 the same text is refused, and the
        // message names both counts.
        QVERIFY(cuetext::ReadEscapedAscii(text, back, 256).empty());
        QCOMPARE(back, all);
        QCOMPARE(Q(cuetext::ReadEscapedAscii(text, back, 255)),
                 QStringLiteral("256 Bytes; eine Zeile hält höchstens 255"));
    }

    void dataTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ascii");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        // 0x0D and 0x80 fall outside the printable range and each shows as the placeholder passed
        // to AsciiText. The hex text is upper-case pairs separated by single spaces.
        QTest::newRow("unprintables") << QByteArray("\x48\x69\x0D\x80", 4) << "Hi.."
                                      << "48 69 0D 80";
        // 127 is no printable character: the grid's own rule shows it, the codec does not.
        QTest::newRow("edges of printable") << QByteArray("\x20\x7E\x7F\x1F\xFF", 5) << " ~..."
                                            << "20 7E 7F 1F FF";
    }
    void dataTexts() {
        QFETCH(QByteArray, bytes);
        // Length comes from the row, so both texts cover every byte given.
        const TV24Cue cue = CueWith(bytes);
        // QTEST compares against the column of that name in the current row.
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
        // A separator of '\0' means none is written, so three bytes give six digits; upper false
        // gives lower-case digits.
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
            // Each value is checked with its lower-case and its upper-case digit.
            QCOMPARE(cuetext::HexDigitValue(digits.at(v).unicode()), v);
            QCOMPARE(cuetext::HexDigitValue(digits.at(v).toUpper().unicode()), v);
        }
        // These are the neighbours of the digit ranges: '/' and ':' around 0-9, '@' and '`' before
        // A and a, and g and G after f and F. Together with a space and a non-ASCII digit, they
        // must all give -1, so only ASCII 0-9, a-f and A-F count.
        for (const char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\xFF10' /* fullwidth 0 */})
            QCOMPARE(cuetext::HexDigitValue(c), -1);
    }

    // Bytes above a shortened Length are not part of the texts.
    void textsStopAtLength() {
        TV24Cue cue = CueWith("ABCDE");
        cue.Length = 2;
        QCOMPARE(Q(cuetext::AsciiText(cue, '.')), QStringLiteral("AB"));
        QCOMPARE(Q(cuetext::HexText(cue)), QStringLiteral("41 42"));
        // 200 bytes give 200 two-digit pairs and 199 single spaces between them: 400 + 199 = 599,
        // with no trailing separator.
        QCOMPARE(cuetext::HexText(CueWith(QByteArray(200, '\x05'))).size(), 599u);
    }

    void settingsText_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("panels");
        for (const cuetextcases::SettingsCase& c : cuetextcases::Settings) {
            QStringList panels;
            // The panels array may end in nullptr entries, which are skipped. A case whose entries
            // are all null expects no parts at all.
            for (const char* panel : c.panels) {
                if (panel != nullptr)
                    panels += QString::fromLatin1(panel);
            }
            QTest::newRow(c.name) << int(c.settings) << QString::fromUtf8(c.text) << panels;
        }
    }
    void settingsText() {
        QFETCH(int, settings);
        QFETCH(QStringList, panels);
        QTEST(Q(cuetext::SettingsText(std::uint8_t(settings))), "text");
        const auto parts = cuetext::SettingsParts(std::uint8_t(settings));
        // An empty panel list stands for SettingsParts returning no value rather than an empty
        // list.
        QCOMPARE(parts.has_value(), !panels.isEmpty());
        QStringList shown;
        if (parts) {
            for (std::string_view part : *parts)
                shown += QString::fromLatin1(part.data(), qsizetype(part.size()));
        }
        QCOMPARE(shown, panels);
    }

    // Messages show the whole value; only a very long one is cut, and never inside a character.
    void quoted_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("00:00:01,50") << "\"00:00:01,50\"";
        // The control bytes 0x01 and 0x7F each become '?'. So does 0xC3, which is a UTF-8 lead
        // byte followed here by 'z' instead of a continuation byte.
        QTest::newRow("controls and broken UTF-8") << QByteArray("a\x01\xC3z\x7f") << "\"a??z?\"";
        // 80 characters are shown whole.
        QTest::newRow("80 characters whole") << QByteArray(40, 'x') + QByteArray(40, 'y')
                                             << u'"' + QString(40, u'x') + QString(40, u'y') + u'"';
        QTest::newRow("81 characters cut")
            << QByteArray(79, 'x') + "ää" << u'"' + QString(79, u'x') + u"ä…\"";
    }
    void quoted() {
        QFETCH(QByteArray, text);
        QTEST(Q(cuetext::Quoted(View(text))), "shown");
    }
};

// No application object is created; the slots use only value types and free functions.
QTEST_APPLESS_MAIN(TestCueText)
#include "tst_cuetext.moc"
