/*
 * Tests the cue text codec in both directions. Encode writes a list, a loose cue vector or a range
 * of lines as tab-separated clipboard text or as CSV, with an optional settings line and header.
 * Decode reads such text, and what spreadsheets produce, back into cues, settings, a header flag
 * and the separator it used. Cues are compared as "time hex flag aux" strings, so a failure shows
 * the differing line. A refusal has to name line and column and leave the caller's result
 * untouched. The round trip writes every byte value with each option set and expects the same cues
 * back.
 */
#include "cuefixture.h"
#include "cuelines.h"
#include "cuetextcases.h"

#include <QStringList>
#include <QTest>

namespace {

// One cue as "time hex flag aux" for readable comparisons; hex of exactly Length bytes.
QString Describe(const TV24Cue& cue) {
    // Reads exactly Length bytes, so bytes past Length never show. An empty cue gives an empty hex
    // field and two blanks in a row, as in "42  0 0".
    QByteArray hex;
    for (int i = 0; i < cue.Length; ++i)
        hex += char(cue.GetByte(std::uint8_t(i)));
    // The hex here is lowercase and unspaced, unlike the codec's own output, so the expected
    // strings do not depend on the format being tested.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(cue.Time)
        .arg(QString::fromLatin1(hex.toHex()))
        .arg(cue.Flag ? 1 : 0)
        .arg(cue.AuxByte);
}

QStringList Describe(const std::vector<TV24Cue>& cues) {
    QStringList lines;
    for (const TV24Cue& cue : cues)
        lines += Describe(cue);
    return lines;
}

QStringList Describe(const TV24List& list) {
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines += Describe(list.GetCue(i));
    return lines;
}

std::string Std(const QByteArray& bytes) {
    return bytes.toStdString();
}

QByteArray Q(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// Every byte value once, spread over cues of up to 16 bytes, with flags and aux bytes that vary:
// separators, quotes and line ends all land in the ASCII column.
TV24List EveryByte() {
    CueDefs defs;
    // Sixteen cues of sixteen bytes cover the values 0 to 255 once each. The cue starting at byte
    // value first gets time first * 1000, a flag on every second cue (first % 32 == 0) and aux 255
    // - first, giving 255, 239 and so on.
    for (int first = 0; first < 256; first += 16) {
        QByteArray bytes;
        for (int b = first; b < first + 16; ++b)
            bytes += char(b);
        defs += CueDef{first * 1000, bytes, first % 32 == 0, std::uint8_t(255 - first)};
    }
    // The latest time, with no bytes, a flag and aux 255, tests the upper edges of the time and
    // aux columns.
    defs += Cue(v24limits::LastTime, "", true, 255);
    defs += Cue(0);
    // A cue of MaxCueBytes quote characters, each of which has to be doubled inside a quoted
    // field.
    defs += CueDef{1, QByteArray(v24limits::MaxCueBytes, '"'), false, 1};
    // Settings differ from ListOf's default of 99, so the settings line carries a value of its
    // own.
    return ListOf(defs, 0xe3);
}

using Options = cuelines::WriteOptions;

} // namespace

Q_DECLARE_METATYPE(cuelines::WriteOptions)

class TestCueLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encode_data() {
        QTest::addColumn<CueDefs>("cues");
        QTest::addColumn<int>("settings");
        QTest::addColumn<Options>("options");
        QTest::addColumn<QByteArray>("text");
        // Times are hundredths of a second: 9050 is 00:01:30.50 and 16777215 is 46:36:12.15. The
        // bytes 0D, 80 and 7F show as '.' in the ASCII column.
        const CueDefs two = {Cue(9050, "4142"), Cue(16777215, "48690d807f", true, 7)};
        QTest::newRow("clipboard") << two << 99 << Options::Clipboard()
                                   << QByteArray("00:01:30.50\t41 42\tAB\t0\t0\n"
                                                 "46:36:12.15\t48 69 0D 80 7F\tHi...\t1\t7\n");
        Options withHeader = Options::Clipboard();
        withHeader.header = true;
        QTest::newRow("clipboard with header")
            << two << 99 << withHeader
            << QByteArray("Zeit\tHEX\tASCII\tFlag\tAux\n00:01:30.50\t41 42\tAB\t0\t0\n"
                          "46:36:12.15\t48 69 0D 80 7F\tHi...\t1\t7\n");
        // CSV starts with the settings line, padded with empty fields to five columns, then the
        // header, and ends every line with CRLF.
        QTest::newRow("csv ;") << two << 255 << Options::Csv()
                               << QByteArray("Einstellungen;255;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n"
                                             "00:01:30.50;41 42;AB;0;0\r\n"
                                             "46:36:12.15;48 69 0D 80 7F;Hi...;1;7\r\n");
        // With no cues, only the settings line and the header remain.
        QTest::newRow("csv , without cues")
            << CueDefs{} << 0 << Options::Csv(',')
            << QByteArray("Einstellungen,0,,,\r\nZeit,HEX,ASCII,Flag,Aux\r\n");
        // An empty cue gives empty HEX and ASCII fields but still writes its flag and aux.
        QTest::newRow("empty cue") << CueDefs{Cue(0)} << 99 << Options::Clipboard()
                                   << QByteArray("00:00:00.00\t\t\t0\t0\n");
        // 0x22 quote, 0x3B ';', 0x2C ',', 0x09 tab, 0x0A LF, 0x20 blank.
        const CueDefs awkward = {Cue(1, "223b2c090a20")};
        // The ASCII field is quoted because it holds a quote, which is doubled, and the separator.
        // Tab and LF show as '.', while the blank stays.
        QTest::newRow("quoting, ;") << awkward << 99 << Options::Csv()
                                    << QByteArray("Einstellungen;99;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n"
                                                  "00:00:00.01;22 3B 2C 09 0A 20;\"\"\";,.. \";0;0\r\n");
        QTest::newRow("quoting, ,") << awkward << 99 << Options::Csv(',')
                                    << QByteArray("Einstellungen,99,,,\r\nZeit,HEX,ASCII,Flag,Aux\r\n"
                                                  "00:00:00.01,22 3B 2C 09 0A 20,\"\"\";,.. \",0,0\r\n");
        // Even with tab as separator, the ASCII field is quoted because of its quote byte.
        QTest::newRow("quoting, tab") << awkward << 99 << Options::Clipboard()
                                      << QByteArray("00:00:00.01\t22 3B 2C 09 0A 20\t\"\"\";,.. \"\t0\t0\n");
        // A field that holds neither the separator nor a quote stays unquoted, so ';' and ',' are
        // plain text under tab.
        QTest::newRow("no quote needed") << CueDefs{Cue(1, "3b2c")} << 99 << Options::Clipboard()
                                         << QByteArray("00:00:00.01\t3B 2C\t;,\t0\t0\n");
    }
    void encode() {
        QFETCH(CueDefs, cues);
        QFETCH(int, settings);
        QFETCH(Options, options);
        QFETCH(QByteArray, text);
        const TV24List list = ListOf(cues, settings);
        QCOMPARE(Q(cuelines::Encode(list, options)), text);
        // A loose vector carries no settings. The same text is therefore expected only when the
        // list's settings are the default.
        std::vector<TV24Cue> loose(list.begin(), list.end());
        if (settings == TV24List::DefaultSettings)
            QCOMPARE(Q(cuelines::Encode(loose, options)), text);
    }

    // The clipboard copies a range of lines; a range outside the list is the list's index error.
    void encodeRange() {
        const TV24List list = ListOf({Cue(1, "01"), Cue(2, "02"), Cue(3, "03"), Cue(4, "04")});
        QCOMPARE(Q(cuelines::Encode(list, 1, 2, Options::Clipboard())),
                 QByteArray("00:00:00.02\t02\t.\t0\t0\n00:00:00.03\t03\t.\t0\t0\n"));
        // Start 4 with count 0 sits right at the end of the four lines and yields empty text, not
        // an error.
        QCOMPARE(Q(cuelines::Encode(list, 4, 0, Options::Clipboard())), QByteArray());
        // 3 + 2 runs past the four lines, and a negative start is out of range as well.
        QVERIFY_THROWS_EXCEPTION(TListIndexError, (void)cuelines::Encode(list, 3, 2, Options::Clipboard()));
        QVERIFY_THROWS_EXCEPTION(TListIndexError, (void)cuelines::Encode(list, -1, 1, Options::Clipboard()));
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<int>("settings"); // -1: no settings line
        QTest::addColumn<bool>("header");
        QTest::addColumn<char>("separator");
        const QStringList two = {QStringLiteral("9050 4142 0 0"), QStringLiteral("16777215 48690d807f 1 7")};
        const QByteArray twoTsv = "00:01:30.50\t41 42\tAB\t0\t0\n46:36:12.15\t48 69 0D 80 7F\tHi...\t1\t7\n";
        QTest::newRow("clipboard") << twoTsv << two << -1 << false << '\t';
        QTest::newRow("clipboard, header")
            << "Zeit\tHEX\tASCII\tFlag\tAux\n" + twoTsv << two << -1 << true << '\t';
        // Header names are matched regardless of case.
        QTest::newRow("header in other case")
            << "zeit\thex\tAscii\tFLAG\taux\n" + twoTsv << two << -1 << true << '\t';
        // The BOM is skipped, a one-digit hour is accepted, and hex may be unspaced and lowercase.
        // The ASCII value "x" is ignored because HEX decides the bytes.
        QTest::newRow("CRLF, BOM, no final line end")
            << QByteArray("\xEF\xBB\xBFZeit;HEX;ASCII;Flag;Aux\r\n0:01:30.50;4142;;0;0\r\n"
                          "46:36:12.15;48 69 0d 80 7f;x;1;7")
            << two << -1 << true << ';';
        // Leading, repeated and trailing blank lines, and a row of only separators, are skipped.
        // HEX may be written with or without blanks.
        QTest::newRow("blank lines and empty rows")
            << QByteArray("\n00:01:30.50,41 42,AB,0,0\n\n,,,,\r\n46:36:12.15,48690D807F,Hi...,1,7\n\n\n")
            << two << -1 << false << ',';
        // A lone CR ends a line just as LF does. The second line's empty ASCII field does not
        // matter because HEX is present.
        QTest::newRow("lone CR line ends")
            << QByteArray("00:01:30.50\t41 42\tAB\t0\t0\r46:36:12.15\t48 69 0D 80 7F\t\t1\t7\r") << two << -1
            << false << '\t';
        QTest::newRow("settings and header")
            << QByteArray("Einstellungen;227;;;\r\nZeit;HEX;ASCII;Flag;Aux\r\n00:01:30.50;41 42;AB;0;0\r\n")
            << QStringList{two[0]} << 227 << true << ';';
        // The settings line may stop after its value, and it does not imply a header.
        QTest::newRow("settings without padding, no header")
            << QByteArray("Einstellungen,0\n00:01:30.50,41 42,AB,0,0\n") << QStringList{two[0]} << 0 << false
            << ',';
        QTest::newRow("only a header")
            << QByteArray("Zeit;HEX;ASCII;Flag;Aux\r\n") << QStringList{} << -1 << true << ';';
        QTest::newRow("nothing") << QByteArray("") << QStringList{} << -1 << false << '\t';
        QTest::newRow("only a BOM and a line end")
            << QByteArray("\xEF\xBB\xBF\r\n") << QStringList{} << -1 << false << '\t';
        // Fields are trimmed. Empty Flag and Aux read as 0, and an empty HEX reads as no bytes,
        // giving "8  1 200".
        QTest::newRow("empty flag and aux, blanks around")
            << QByteArray("Einstellungen; 5 ;;;\n 0:00:00.07 ; 41 ;A;;\n0:00:00.08;;; 1 ; 200 \n")
            << QStringList{QStringLiteral("7 41 0 0"), QStringLiteral("8  1 200")} << 5 << false << ';';
        // Inside quotes, "" is one quote, and a quoted CRLF stays inside the ASCII field without
        // ending the record. A quoted empty HEX gives no bytes.
        QTest::newRow("quoted fields") << QByteArray("\"00:00:00.01\";\"22 3B\";\"\"\";\";\"1\";\"9\"\r\n"
                                                     "00:00:00.02;0A 0D;\"line\r\nbreak;\"\"x\"\"\";0;0\r\n"
                                                     "00:00:00.03;\"\";\"\";0;0\r\n")
                                       << QStringList{QStringLiteral("1 223b 1 9"),
                                                      QStringLiteral("2 0a0d 0 0"), QStringLiteral("3  0 0")}
                                       << -1 << false << ';';
        // 249 bytes, the most one line may hold, written as blank-separated hex.
        QTest::newRow("249 bytes") << "0:00:00.00\t" + QByteArray(249, 'a').toHex(' ') + "\t\t0\t0"
                                   << QStringList{QStringLiteral("0 ") +
                                                  QString::fromLatin1(QByteArray(249, 'a').toHex()) +
                                                  QStringLiteral(" 0 0")}
                                   << -1 << false << '\t';
        // Non-ASCII text in the ASCII column is accepted because HEX decides the bytes, and the
        // comma inside the quotes stays in the field.
        QTest::newRow("UTF-8 in the ASCII column")
            << QByteArray("00:00:00.01,41,\"Grüße, ä\",0,0\n") << QStringList{QStringLiteral("1 41 0 0")}
            << -1 << false << ',';
    }
    // What people copy from spreadsheets and protocol documents: fewer columns, a header naming them in
    // any order, German decimals and short times.
    void decodeWhatPeopleHave_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<char>("separator");
        // 150 hundredths is 00:00:01.50. Missing Flag and Aux columns read as 0.
        const QStringList one = {QStringLiteral("150 4142 0 0")};
        QTest::newRow("time and HEX") << QByteArray("00:00:01.50\t41 42\n") << one << '\t';
        QTest::newRow("time, HEX and ASCII") << QByteArray("00:00:01.50\t4142\tAB\n") << one << '\t';
        QTest::newRow("four columns")
            << QByteArray("00:00:01.50;4142;AB;1\n") << QStringList{QStringLiteral("150 4142 1 0")} << ';';
        // Lines of one text may have different numbers of columns.
        QTest::newRow("lines of different lengths")
            << QByteArray("00:00:01.50\t4142\n00:00:02.00\t43\tC\t1\t9\n")
            << QStringList{one[0], QStringLiteral("200 43 1 9")} << '\t';
        // With tab as separator, the comma in the time is the decimal comma.
        QTest::newRow("German decimal, tab wins over the comma")
            << QByteArray("00:00:01,50\t41 42\n") << one << '\t';
        QTest::newRow("German decimal, ';' wins over the comma")
            << QByteArray("00:00:01,50;41 42;AB;0;0\r\n") << one << ';';
        // "1,5" is 1.5 s = 150. "1:30,5" and "90,5" are both 90.5 s = 9050. "1.004" gives 100,
        // because its thousandths do not reach a hundredth.
        QTest::newRow("short times") << QByteArray("1,5\t4142\n1:30,5\t\n90,5\t\n1.004\t\n")
                                     << QStringList{one[0], QStringLiteral("9050  0 0"),
                                                    QStringLiteral("9050  0 0"), QStringLiteral("100  0 0")}
                                     << '\t';
        // A header maps the columns by name, in whatever order they stand.
        QTest::newRow("header in another order") << QByteArray("Aux;HEX;Zeit;Flag\n7;4142;0:00:01.50;1\n")
                                                 << QStringList{QStringLiteral("150 4142 1 7")} << ';';
        // When both columns are present, HEX decides the bytes and the ASCII text "xyz" is
        // ignored.
        QTest::newRow("header: HEX wins over ASCII")
            << QByteArray("ASCII\tZeit\tHEX\nxyz\t1,5\t4142\n") << one << '\t';
        QTest::newRow("header: only ASCII, with escapes")
            << QByteArray("Zeit;ASCII\n00:00:01.50;AB\n00:00:02.00;\\x1B\\r\\n\\\\\n")
            << QStringList{one[0], QStringLiteral("200 1b0d0a5c 0 0")} << ';';
        // Empty names in the header mark columns whose contents, here "note" and "x", are dropped.
        QTest::newRow("header: empty names are ignored columns")
            << QByteArray("Zeit;;HEX;\n00:00:01.50;note;4142;x\n") << one << ';';
        // A line may stop before the header's last columns; those missing fields read as empty.
        QTest::newRow("header: a line may stop early")
            << QByteArray("Zeit,HEX,ASCII,Flag,Aux\n00:00:01.50,4142\n") << one << ',';
        // The quotes keep the decimal comma inside the time field, so ',' is still taken as the
        // separator.
        QTest::newRow("comma separator, quoted German time")
            << QByteArray("\"00:00:01,50\",41 42,AB,0,0\n") << one << ',';
        // A time written with a dot leaves the comma free to be the separator.
        QTest::newRow("comma separator after a time with a decimal comma")
            << QByteArray("0:00:02.00,41\n") << QStringList{QStringLiteral("200 41 0 0")} << ',';
    }
    void decodeWhatPeopleHave() {
        QFETCH(QByteArray, text);
        QFETCH(char, separator);
        cuelines::Decoded decoded;
        cuelines::Error error;
        QVERIFY2(cuelines::Decode(Std(text), decoded, error), error.Message().c_str());
        // QTEST takes the expected "cues" straight from the current data row.
        QTEST(Describe(decoded.cues), "cues");
        QCOMPARE(decoded.separator, separator);
    }

    // The codec's text cases, each in its column of a line: the outcome is the codec's own, and a
    // refusal names the line and the column.
    void textCases_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("cue");       // empty: refused
        QTest::addColumn<QString>("where");     // the start of the message
        QTest::addColumn<QString>("errorPart"); // the codec's reason, or part of it
        for (const cuetextcases::TimeCase& c : cuetextcases::Times) {
            QTest::addRow("time: %s", c.name)
                << QByteArray("Zeit\tHEX\n") + c.text + "\t41\n"
                << (c.time >= 0 ? QStringLiteral("%1 41 0 0").arg(c.time) : QString())
                << QStringLiteral("Zeile 2, Spalte Zeit: ") << QString::fromUtf8(c.errorPart);
        }
        // Quoted, so that a tab in the text stays in its field.
        for (const cuetextcases::HexCase& c : cuetextcases::Hexes) {
            QTest::addRow("HEX: %s", c.name)
                << "1\t\"" + QByteArray(c.text) + "\"\n"
                << (c.bytes != nullptr ? QStringLiteral("100 %1 0 0").arg(QLatin1String(c.bytes)) : QString())
                << QStringLiteral("Zeile 1, Spalte HEX: ") << QString::fromUtf8(c.errorPart);
        }
        for (const cuetextcases::AsciiCase& c : cuetextcases::Asciis) {
            // An ASCII header without HEX makes the ASCII text decide the bytes.
            QTest::addRow("ASCII: %s", c.name)
                << "Zeit\tASCII\n1\t\"" + QByteArray(c.text) + "\"\n"
                << (c.bytes != nullptr ? QStringLiteral("100 %1 0 0").arg(QLatin1String(c.bytes)) : QString())
                << QStringLiteral("Zeile 2, Spalte ASCII: ") << QString::fromUtf8(c.errorPart);
        }
    }
    void textCases() {
        QFETCH(QByteArray, text);
        QFETCH(QString, cue);
        QFETCH(QString, where);
        QFETCH(QString, errorPart);
        cuelines::Decoded decoded;
        cuelines::Error error;
        const bool ok = cuelines::Decode(Std(text), decoded, error);
        // Decoding has to succeed exactly when the row expects a cue. The codec's message is
        // printed on a mismatch.
        QVERIFY2(ok == !cue.isEmpty(), error.Message().c_str());
        if (ok) {
            QCOMPARE(Describe(decoded.cues), QStringList{cue});
        } else {
            const QString message = QString::fromStdString(error.Message());
            // A refusal message has to start with the line and column and contain the codec's
            // reason.
            QVERIFY2(message.startsWith(where) && message.contains(errorPart), qPrintable(message));
        }
    }

    void decode() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, cues);
        QFETCH(int, settings);
        QFETCH(bool, header);
        QFETCH(char, separator);
        cuelines::Decoded decoded;
        cuelines::Error error;
        QVERIFY2(cuelines::Decode(Std(text), decoded, error), error.Message().c_str());
        QCOMPARE(Describe(decoded.cues), cues);
        // Settings have to be present exactly when the row gives a value of 0 or more.
        QCOMPARE(decoded.settings.has_value(), settings >= 0);
        if (decoded.settings)
            QCOMPARE(int(*decoded.settings), settings);
        QCOMPARE(decoded.header, header);
        QCOMPARE(decoded.separator, separator);
    }

    void refuse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("message");
        const QByteArray good = "00:00:01.00;41;A;0;0\r\n";
        auto third = [&](const char* line) -> QByteArray {
            return "Zeit;HEX;ASCII;Flag;Aux\r\n" + good + line + "\r\n" + good;
        };
        // "1:2:3" fits none of the three time forms, because the minutes and seconds lack two
        // digits.
        QTest::newRow("time form")
            << third("1:2:3;41;A;0;0") << '\0'
            << QByteArray(
                   "Zeile 3, Spalte Zeit: \"1:2:3\" ist keine Zeit der Form h:mm:ss.cc, m:ss.cc oder s.cc");
        QTest::newRow("minutes") << third("1:60:00.00;41;A;0;0") << '\0'
                                 << QByteArray(
                                        "Zeile 3, Spalte Zeit: die Minuten 60 in \"1:60:00.00\" liegen nicht "
                                        "zwischen 00 und 59");
        QTest::newRow("seconds")
            << third("1:00:75.00;41;A;0;0") << '\0'
            << QByteArray("Zeile 3, Spalte Zeit: die Sekunden 75 in \"1:00:75.00\" liegen nicht "
                          "zwischen 00 und 59");
        // One hundredth past the latest time.
        QTest::newRow("time past 24 bits")
            << third("46:36:12.16;41;A;0;0") << '\0'
            << QByteArray(
                   "Zeile 3, Spalte Zeit: \"46:36:12.16\" liegt über 46:36:12.15, der spätesten Zeit einer "
                   "V24-Datei");
        QTest::newRow("time missing")
            << third(";41;A;0;0") << '\0' << QByteArray("Zeile 3, Spalte Zeit: fehlt");
        // Digits are counted per blank-separated group, so in "41 4" only "4" is named. Unspaced
        // "414" is named whole.
        QTest::newRow("odd hex") << third("00:00:02.00;41 4;A;0;0") << '\0'
                                 << QByteArray("Zeile 3, Spalte HEX: ungerade Anzahl Hexziffern in \"4\"");
        QTest::newRow("odd hex without blanks")
            << third("00:00:02.00;414;A;0;0") << '\0'
            << QByteArray("Zeile 3, Spalte HEX: ungerade Anzahl Hexziffern in \"414\"");
        // Zeichen counts characters within the field: in "41 4G", the G is the fifth.
        QTest::newRow("not hex") << third("00:00:02.00;41 4G;A;0;0") << '\0'
                                 << QByteArray("Zeile 3, Spalte HEX: \"G\" ist keine Hexziffer (Zeichen 5)");
        // The umlaut counts as one character even though it is two UTF-8 bytes.
        QTest::newRow("not hex, umlaut")
            << third("00:00:02.00;ä1;A;0;0") << '\0'
            << QByteArray("Zeile 3, Spalte HEX: \"ä\" ist keine Hexziffer (Zeichen 1)");
        // 250 bytes is one more than a line holds.
        QTest::newRow("250 bytes")
            << third(QByteArray("00:00:02.00;" + QByteArray(250, 'a').toHex(' ') + ";;0;0").constData())
            << '\0' << QByteArray("Zeile 3, Spalte HEX: 250 Bytes; eine Zeile hält höchstens 249");
        QTest::newRow("flag 2") << third("00:00:02.00;41;A;2;0") << '\0'
                                << QByteArray("Zeile 3, Spalte Flag: \"2\" ist weder 0 noch 1");
        QTest::newRow("flag word") << third("00:00:02.00;41;A;true;0") << '\0'
                                   << QByteArray("Zeile 3, Spalte Flag: \"true\" ist weder 0 noch 1");
        QTest::newRow("aux 256") << third("00:00:02.00;41;A;0;256") << '\0'
                                 << QByteArray("Zeile 3, Spalte Aux: \"256\" ist keine Zahl von 0 bis 255");
        QTest::newRow("aux negative")
            << third("00:00:02.00;41;A;0;-1") << '\0'
            << QByteArray("Zeile 3, Spalte Aux: \"-1\" ist keine Zahl von 0 bis 255");
        QTest::newRow("one column only")
            << QByteArray("00:00:02.00\n") << '\0' << QByteArray("Zeile 1, Spalte HEX: fehlt");
        // The trailing separator opens a sixth, empty column, which already counts as one too
        // many.
        QTest::newRow("column too many")
            << third("00:00:02.00;41;A;0;0;") << '\0'
            << QByteArray("Zeile 3, Spalte 6: eine Spalte zu viel; erwartet werden 5: "
                          "Zeit, HEX, ASCII, Flag, Aux");
        QTest::newRow("quote not closed")
            << third("00:00:02.00;41;\"A;0;0") << '\0'
            << QByteArray("Zeile 3, Spalte ASCII: das Anführungszeichen wird nicht geschlossen");
        QTest::newRow("text after a quote")
            << third("00:00:02.00;\"41\"x;A;0;0") << '\0'
            << QByteArray(
                   "Zeile 3, Spalte HEX: nach dem schließenden Anführungszeichen folgt kein Trennzeichen");
        // The quoted line end inside record 1 counts as a line, so the next record is Zeile 3.
        QTest::newRow("line counted across a quoted line end")
            << QByteArray("00:00:01.00;41;\"two\nlines\";0;0\n00:00:02.00;4;;0;0\n") << '\0'
            << QByteArray("Zeile 3, Spalte HEX: ungerade Anzahl Hexziffern in \"4\"");
        QTest::newRow("lines counted across quoted CR and CRLF")
            << QByteArray("00:00:01.00;41;\"a\rb\r\nc\r\";0;0\r00:00:02.00;4;;0;0\r") << '\0'
            << QByteArray("Zeile 5, Spalte HEX: ungerade Anzahl Hexziffern in \"4\"");
        QTest::newRow("header names an unknown column")
            << QByteArray("Zeit;HEX;Kommentar\n") << '\0'
            << QByteArray("Zeile 1, Spalte 3: die Kopfzeile nennt \"Kommentar\"; bekannt sind Zeit, HEX, "
                          "ASCII, Flag und Aux");
        QTest::newRow("header names a column twice")
            << QByteArray("Zeit;HEX;hex\n") << '\0'
            << QByteArray("Zeile 1, Spalte 3: die Kopfzeile nennt \"HEX\" zweimal");
        QTest::newRow("header without the time")
            << QByteArray("HEX;ASCII;Flag\n") << '\0'
            << QByteArray("Zeile 1, Spalte Zeit: fehlt in der Kopfzeile");
        QTest::newRow("header without data")
            << QByteArray("Zeit;Flag;Aux\n") << '\0'
            << QByteArray("Zeile 1, Spalte HEX: fehlt in der Kopfzeile (HEX oder ASCII)");
        // A header fixes how many columns a line may have.
        QTest::newRow("line longer than its header")
            << QByteArray("Zeit;HEX\n00:00:01.00;41;A\n") << '\0'
            << QByteArray("Zeile 2, Spalte 3: eine Spalte zu viel; erwartet werden 2: Zeit, HEX");
        // The line stops after its second field, before ASCII, the header's only data column.
        QTest::newRow("line stops before its data") << QByteArray("Flag;Zeit;ASCII\n1;00:00:01.00\n") << '\0'
                                                    << QByteArray("Zeile 2, Spalte ASCII: fehlt");
        QTest::newRow("ASCII without HEX is the bytes")
            << QByteArray("Zeit;ASCII\n00:00:01.00;a\\qb\n") << '\0'
            << QByteArray("Zeile 2, Spalte ASCII: \"\\q\" (Zeichen 2) ist keine gültige Folge; erlaubt sind "
                          "\\\\, \\t, \\n, \\r und \\xHH");
        // A header is recognised only before the first cue; after one, it is read as a bad time.
        QTest::newRow("header after a cue")
            << QByteArray(good + "Zeit;HEX;ASCII;Flag;Aux\n") << '\0'
            << QByteArray("Zeile 2, Spalte Zeit: die Kopfzeile steht nur vor dem ersten Eintrag");
        QTest::newRow("settings 256")
            << QByteArray("Einstellungen;256;;;\n") << '\0'
            << QByteArray("Zeile 1, Spalte 2: die Einstellungen \"256\" sind keine Zahl "
                          "von 0 bis 255");
        QTest::newRow("settings value missing")
            << QByteArray("Einstellungen\n") << '\0'
            << QByteArray("Zeile 1, Spalte 2: der Wert der Einstellungen fehlt");
        QTest::newRow("settings line with more")
            << QByteArray("Einstellungen;99;;x;\n") << '\0'
            << QByteArray("Zeile 1, Spalte 4: in der Zeile der Einstellungen bleibt diese Spalte leer");
        QTest::newRow("settings after the header")
            << QByteArray("Zeit;HEX;ASCII;Flag;Aux\nEinstellungen;99;;;\n") << '\0'
            << QByteArray("Zeile 2, Spalte Zeit: die Einstellungen stehen nur in der ersten Zeile");
        // The forced ',' leaves the whole ';' line as a single time field.
        QTest::newRow("other separator than asked")
            << QByteArray(good) << ','
            << QByteArray("Zeile 1, Spalte Zeit: \"00:00:01.00;41;A;0;0\" ist keine Zeit der Form "
                          "h:mm:ss.cc, m:ss.cc oder s.cc");
        QTest::newRow("plain text") << QByteArray("hello world\n") << '\0'
                                    << QByteArray("Zeile 1, Spalte Zeit: \"hello world\" ist keine Zeit der "
                                                  "Form h:mm:ss.cc, m:ss.cc oder s.cc");
        // The unprintable byte is shown as '?', and the long text is not shortened.
        QTest::newRow("unprintable text shown whole")
            << QByteArray("x\x01yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\t41\t\t0\t0\n") << '\0'
            << QByteArray("Zeile 1, Spalte Zeit: \"x?yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\" ist keine Zeit "
                          "der Form h:mm:ss.cc, m:ss.cc oder s.cc");
    }
    // A refusal names the line and the column, and leaves the caller's result as it was.
    void refuse() {
        QFETCH(QByteArray, text);
        QFETCH(char, separator);
        QFETCH(QByteArray, message);
        cuelines::Decoded decoded;
        // The result is filled beforehand with a cue at time 42 and settings 7, and a refusal has
        // to leave both as they were.
        decoded.cues.emplace_back().Time = 42;
        decoded.settings = 7;
        cuelines::Error error;
        QVERIFY(!cuelines::Decode(Std(text), decoded, error, separator));
        QCOMPARE(Q(error.Message()), message);
        QCOMPARE(Describe(decoded.cues), QStringList{QStringLiteral("42  0 0")});
        QVERIFY(decoded.settings == std::uint8_t(7));
    }

    // Whatever is written reads back as the same cues, with every byte value and every separator.
    void roundTrip_data() {
        QTest::addColumn<Options>("options");
        QTest::newRow("clipboard") << Options::Clipboard();
        QTest::newRow("csv ;") << Options::Csv();
        QTest::newRow("csv ,") << Options::Csv(',');
        // The fields are given positionally: separator, the two flags for header and settings
        // line, and the line end.
        QTest::newRow("csv tab, LF") << Options{'\t', true, true, "\n"};
        QTest::newRow("; without header, CRLF") << Options{';', false, false, "\r\n"};
    }
    void roundTrip() {
        QFETCH(Options, options);
        const TV24List list = EveryByte();
        const std::string text = cuelines::Encode(list, options);
        // Decoding runs once with '\0' and once with the separator the text was written with. Both
        // runs have to yield the same cues, settings and header flag.
        for (char separator : {'\0', options.separator}) {
            cuelines::Decoded decoded;
            cuelines::Error error;
            QVERIFY2(cuelines::Decode(text, decoded, error, separator), error.Message().c_str());
            QCOMPARE(Describe(decoded.cues), Describe(list));
            // Settings are read back exactly when the settings line was written, and then they
            // equal the list's.
            QCOMPARE(decoded.settings.has_value(), options.settingsLine);
            if (decoded.settings)
                QCOMPARE(*decoded.settings, list.Settings);
            QCOMPARE(decoded.header, options.header);
        }
    }
};

QTEST_GUILESS_MAIN(TestCueLines)
#include "tst_cuelines.moc"
