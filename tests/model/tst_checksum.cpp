/*
 * Tests the checksum module: the value each Kind computes, the bytes appended for it and how many,
 * and the CRC self-check, then the calls that work on cues. CueAppendix computes over one cue from
 * a start offset; PlanAppend fills CueEdits for a set of cues, which cuetools::SwapCues applies
 * and then undoes. In both, a cue may not exceed 249 bytes once the checksum is appended.
 * CueAppendix reports a refusal with the index and a reason beginning with the one-based line. The
 * helpers build cues whose Time and AuxByte are the serial, so a changed cue can be traced to its
 * place.
 */
#include "checksum.h"

#include <QTest>

#include <random>

using checksum::Kind;
using cuetools::CueEdits;
using cuetools::CueSet;
using cuetools::Status;

// Makes Kind usable as a QTest data column and in QFETCH.
Q_DECLARE_METATYPE(checksum::Kind)

namespace {

std::vector<std::uint8_t> FromHex(const char* hex) {
    // "FF02" gives 0xFF then 0x02.
    const QByteArray bytes = QByteArray::fromHex(hex);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> FromText(const char* text) {
    // The bytes of the characters, without the terminating NUL; "123456789" is 0x31 to 0x39.
    const QByteArray bytes(text);
    return {bytes.begin(), bytes.end()};
}

// Uppercase hex pairs with blanks, e.g. "37 4B"; no bytes give an empty array.
QByteArray Hex(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// Length is set after SetBytes, and an empty vector makes no SetBytes call.
TV24Cue CueOf(const std::vector<std::uint8_t>& bytes, int serial) {
    TV24Cue cue;
    cue.Time = serial;
    cue.AuxByte = static_cast<std::uint8_t>(serial);
    if (!bytes.empty())
        cue.SetBytes(bytes.data(), static_cast<int>(bytes.size()));
    cue.Length = static_cast<std::uint8_t>(bytes.size());
    return cue;
}

QByteArray HexOf(const TV24Cue& cue) {
    std::vector<std::uint8_t> bytes(cue.Length);
    cue.GetBytes(bytes.data(), cue.Length);
    return Hex(bytes);
}

// The five kinds named in these tests, used by the width check at the end.
const Kind AllKinds[] = {Kind::Sum8, Kind::Xor8, Kind::Crc8, Kind::Crc16Modbus, Kind::Crc16CcittFalse};

} // namespace

class TestChecksum : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compute_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<int>("value");
        const std::vector<std::uint8_t> check = FromText("123456789");
        // The published check values of each algorithm over "123456789".
        QTest::newRow("CRC-8 check") << Kind::Crc8 << check << 0xF4;
        QTest::newRow("CRC-16/MODBUS check") << Kind::Crc16Modbus << check << 0x4B37;
        QTest::newRow("CRC-16/CCITT-FALSE check") << Kind::Crc16CcittFalse << check << 0x29B1;
        QTest::newRow("sum of 123456789") << Kind::Sum8 << check << 0xDD; // 0x1DD
        // 0x31 ^ 0x32 ^ ... ^ 0x39 works out to 0x31.
        QTest::newRow("XOR of 123456789") << Kind::Xor8 << check << 0x31;
        // 0xFF + 0x02 = 0x101; the low byte 0x01 is kept.
        QTest::newRow("sum wraps at 256") << Kind::Sum8 << FromHex("FF02") << 0x01;
        QTest::newRow("XOR of equal bytes") << Kind::Xor8 << FromHex("A5A5") << 0x00;
        QTest::newRow("a Modbus request") << Kind::Crc16Modbus << FromHex("010300000001") << 0x0A84;
        QTest::newRow("sum of nothing") << Kind::Sum8 << std::vector<std::uint8_t>{} << 0;
        QTest::newRow("XOR of nothing") << Kind::Xor8 << std::vector<std::uint8_t>{} << 0;
        QTest::newRow("CRC-8 of nothing") << Kind::Crc8 << std::vector<std::uint8_t>{} << 0;
        // With no bytes, the two 16-bit CRCs return their start value 0xFFFF; the 8-bit kinds give
        // 0.
        QTest::newRow("MODBUS of nothing") << Kind::Crc16Modbus << std::vector<std::uint8_t>{} << 0xFFFF;
        QTest::newRow("CCITT-FALSE of nothing")
            << Kind::Crc16CcittFalse << std::vector<std::uint8_t>{} << 0xFFFF;
    }
    void compute() {
        QFETCH(Kind, kind);
        QFETCH(std::vector<std::uint8_t>, bytes);
        // The result is cast to int to compare with the int column.
        QTEST(static_cast<int>(checksum::Compute(kind, bytes)), "value");
    }

    void appendix_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("appendix");
        QTest::newRow("sum") << Kind::Sum8 << QByteArray("DD");
        QTest::newRow("XOR") << Kind::Xor8 << QByteArray("31");
        QTest::newRow("CRC-8") << Kind::Crc8 << QByteArray("F4");
        // 0x4B37 goes out as 37, then 4B.
        QTest::newRow("MODBUS: low byte first") << Kind::Crc16Modbus << QByteArray("37 4B");
        // 0x29B1 goes out as 29, then B1.
        QTest::newRow("CCITT-FALSE: high byte first") << Kind::Crc16CcittFalse << QByteArray("29 B1");
    }
    void appendix() {
        QFETCH(Kind, kind);
        const std::vector<std::uint8_t> appendix = checksum::Appendix(kind, FromText("123456789"));
        QTEST(Hex(appendix), "appendix");
        // Width is 1 for the 8-bit kinds and 2 for the 16-bit ones, as the appendix sizes show.
        QCOMPARE(static_cast<int>(appendix.size()), checksum::Width(kind));
    }

    // A CRC over a message with its CRC appended in the order sent is 0; a wrong byte order or a
    // slip in the shifting breaks it for most messages.
    void crcOverMessageAndAppendixIsZero_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("CRC-8") << Kind::Crc8;
        QTest::newRow("CRC-16/MODBUS") << Kind::Crc16Modbus;
        QTest::newRow("CRC-16/CCITT-FALSE") << Kind::Crc16CcittFalse;
    }
    void crcOverMessageAndAppendixIsZero() {
        QFETCH(Kind, kind);
        // The fixed seed makes the 200 messages the same on every run; lengths run from 0 to 39,
        // so an empty message can occur.
        std::mt19937 random(19);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> message(random() % 40);
            for (std::uint8_t& byte : message)
                byte = static_cast<std::uint8_t>(random());
            const std::vector<std::uint8_t> appendix = checksum::Appendix(kind, message);
            message.insert(message.end(), appendix.begin(), appendix.end());
            QCOMPARE(checksum::Compute(kind, message), 0);
        }
    }

    void cueAppendix_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("appendix");
        // 00 02 comes before the check string, so a start of 2 covers only "123456789".
        std::vector<std::uint8_t> prefixed = FromHex("0002");
        const std::vector<std::uint8_t> check = FromText("123456789");
        prefixed.insert(prefixed.end(), check.begin(), check.end());
        QTest::newRow("over all bytes") << check << Kind::Crc8 << 0 << true << QByteArray("F4");
        QTest::newRow("from a byte on") << prefixed << Kind::Crc16Modbus << 2 << true << QByteArray("37 4B");
        // A start equal to the size is allowed and covers no bytes, giving the start value FF FF.
        QTest::newRow("from the end: over nothing")
            << check << Kind::Crc16CcittFalse << 9 << true << QByteArray("FF FF");
        // A start past the end or below 0 is refused.
        QTest::newRow("from past the end") << check << Kind::Sum8 << 10 << false << QByteArray();
        QTest::newRow("from before the start") << check << Kind::Sum8 << -1 << false << QByteArray();
        // 248 bytes of 1 sum to 248, 0xF8, and one appended byte makes 249.
        QTest::newRow("248 bytes and one: 249")
            << std::vector<std::uint8_t>(248, 1) << Kind::Sum8 << 0 << true << QByteArray("F8");
        // From 247 the CRC covers no bytes, giving FF FF, and 247 + 2 = 249 fits.
        QTest::newRow("247 bytes and two: 249")
            << std::vector<std::uint8_t>(247, 0) << Kind::Crc16Modbus << 247 << true << QByteArray("FF FF");
        // 248 + 2 and 249 + 1 both reach 250 and are refused.
        QTest::newRow("248 bytes and two: 250 refused")
            << std::vector<std::uint8_t>(248, 0) << Kind::Crc16Modbus << 0 << false << QByteArray();
        QTest::newRow("249 bytes and one: 250 refused")
            << std::vector<std::uint8_t>(249, 0) << Kind::Xor8 << 0 << false << QByteArray();
    }
    void cueAppendix() {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(Kind, kind);
        QFETCH(int, from);
        QFETCH(bool, ok);
        TV24List list;
        // The empty cue at index 0 puts the tested cue at index 1, so a refusal names index 1 and
        // "Zeile 2".
        list.Add(CueOf({}, 1));
        list.Add(CueOf(bytes, 2));
        // The output starts out holding 0xEE: a success must replace it, and a refusal must leave
        // it empty.
        std::vector<std::uint8_t> appendix{0xEE};
        const Status status = checksum::CueAppendix(list, 1, kind, from, appendix);
        QCOMPARE(status.ok, ok);
        QTEST(Hex(appendix), "appendix");
        if (!ok) {
            QCOMPARE(status.index, 1);
            QVERIFY2(status.reason.rfind("Zeile 2", 0) == 0, status.reason.c_str());
        }
    }

    void cueAppendixOutsideTheList() {
        TV24List list;
        list.Add(CueOf(FromHex("01"), 1));
        std::vector<std::uint8_t> appendix;
        // Index 1 is past the only cue; the call is refused with that index.
        const Status status = checksum::CueAppendix(list, 1, Kind::Sum8, 0, appendix);
        QVERIFY(!status.ok);
        QCOMPARE(status.index, 1);
        QVERIFY(appendix.empty());
    }

    // The cues are "123456789", 01 and 248 zero bytes.
    void planAppend_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<QByteArrayList>("expected"); // empty: refused at the third cue
        // CRC-8 of the single byte 01 is 07; of the zero cue it is 00.
        QTest::newRow("CRC-8 over all bytes")
            << Kind::Crc8 << 0 << QByteArrayList{"31 32 33 34 35 36 37 38 39 F4", "01 07", "00 00"};
        // From byte 1, 0x32 to 0x39 sum to 0x1AC, kept as AC; the one-byte cue covers nothing and
        // sums to 00.
        QTest::newRow("sum from the second byte on")
            << Kind::Sum8 << 1 << QByteArrayList{"31 32 33 34 35 36 37 38 39 AC", "01 00", "00 00"};
        // 248 + 2 bytes exceed 249 at index 2.
        QTest::newRow("the third cue too long for two bytes") << Kind::Crc16Modbus << 0 << QByteArrayList{};
        // Start 2 lies past the one byte of the cue at index 1.
        QTest::newRow("the second cue too short for the start") << Kind::Xor8 << 2 << QByteArrayList{};
    }
    void planAppend() {
        QFETCH(Kind, kind);
        QFETCH(int, from);
        QFETCH(QByteArrayList, expected);
        TV24List list;
        list.Add(CueOf(FromText("123456789"), 1));
        list.Add(CueOf(FromHex("01"), 2));
        list.Add(CueOf(std::vector<std::uint8_t>(248, 0x00), 3)); // room for one byte more
        const QByteArrayList before{HexOf(list.GetCue(0)), HexOf(list.GetCue(1)), HexOf(list.GetCue(2))};
        // The bytes of each cue; of the third only its last and what follows, for a short compare.
        const auto current = [&list] {
            QByteArrayList hex;
            for (int i = 0; i < list.Count(); ++i) {
                QByteArray text = HexOf(list.GetCue(i));
                // Each byte takes three characters, so mid(741) begins at byte 247, the last of
                // the original 248, and keeps it with the appended checksum, e.g. "00 00".
                hex += i == 2 ? text.mid(248 * 3 - 3) : text;
            }
            return hex;
        };

        CueEdits edits;
        const Status status = checksum::PlanAppend(list, CueSet::All(), kind, from, edits);
        if (expected.isEmpty()) {
            QVERIFY(!status.ok);
            QVERIFY(edits.Empty());
            // Start 2 is refused at index 1, the other refused row at index 2.
            QCOMPARE(status.index, from == 2 ? 1 : 2);
            return;
        }
        QVERIFY2(status.ok, status.reason.c_str());
        cuetools::SwapCues(list, edits);
        QCOMPARE(current(), expected);
        // AuxByte i+1 shows that each cue stayed in its place.
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(list.GetCue(i).AuxByte, i + 1);
        cuetools::SwapCues(list, edits); // the undo
        QCOMPARE((QByteArrayList{HexOf(list.GetCue(0)), HexOf(list.GetCue(1)), HexOf(list.GetCue(2))}),
                 before);
    }

    // The appendix of an empty message has Width bytes for each kind.
    void everyKindHasAWidth() {
        for (const Kind kind : AllKinds)
            QCOMPARE(static_cast<int>(checksum::Appendix(kind, {}).size()), checksum::Width(kind));
    }
};

// No application object is created; these tests use no widgets.
QTEST_APPLESS_MAIN(TestChecksum)
#include "tst_checksum.moc"
