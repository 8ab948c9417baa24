// The small dialogs of the tools over many cues, on their own: what typed text they accept, that a
// text that does not read keeps them open with the reason, the scopes they offer, the keyboard.
#include "checksumdialog.h"
#include "gototimedialog.h"
#include "shiftdialog.h"
#include "stretchdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// Registers TToolScope with Qt's meta-type system, which QTest::addColumn and QFETCH need so they
// can keep it in the rows of the data tables below.
Q_DECLARE_METATYPE(TToolScope)

namespace {

// Shows dialog as it opens for the user, active, the focus where SetRequest put it.
[[nodiscard]] bool Open(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // qWaitForWindowActive gives false when the window is not active within its timeout; each
    // caller wraps Open in QVERIFY, so a test stops there instead of sending keys to another
    // window.
    return QTest::qWaitForWindowActive(&dialog);
}

// Types text over the selected text of the focused field, then presses key there.
void TypeAnd(const QString& text, Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClicks(focus, text);
    // The focused widget is looked up again for the key, so the key goes to whichever widget holds
    // the focus once the text is typed.
    QTest::keyClick(QApplication::focusWidget(), key);
}

} // namespace

// Each private slot is one test that QTest runs in turn; a slot named with _data fills the table
// of rows for the test of the same name, and QFETCH then reads that table row by row.
class TestToolDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shiftReadsOffset_data();
    void shiftReadsOffset();
    void shiftScopes_data();
    void shiftScopes();
    void escapeCancels();
    void germanButtons();
    void readPercent_data();
    void readPercent();
    void stretchPointsFollowScope();
    void stretchTempo();
    void stretchRefusesBadTime();
    void goToTime_data();
    void goToTime();
    void checksumPreviewFollowsChoice();
};

// Offsets are read into hundredths of a second: "1,5" gives 150, "1:30,5" is 90.5 seconds and
// gives 9050, and " +2 " is trimmed and gives 200. "1:75" is refused because 75 seconds after a
// colon exceed a minute. Refused rows carry a delta of 0 that is never checked.
void TestToolDialogs::shiftReadsOffset_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("delta");

    QTest::newRow("seconds with a comma") << u"1,5"_s << true << 150;
    QTest::newRow("negative seconds with a point") << u"-0.25"_s << true << -25;
    QTest::newRow("whole seconds") << u"90"_s << true << 9000;
    QTest::newRow("negative time") << u"-00:00:01.50"_s << true << -150;
    QTest::newRow("short time with a comma") << u"1:30,5"_s << true << 9050;
    QTest::newRow("plus sign, blanks around") << u" +2 "_s << true << 200;
    QTest::newRow("letters") << u"zwei"_s << false << 0;
    QTest::newRow("nothing") << u""_s << false << 0;
    QTest::newRow("seconds past a minute after a colon") << u"1:75"_s << false << 0;
}

// The first field is focused with its text selected: what is typed replaces it; Enter applies.
void TestToolDialogs::shiftReadsOffset() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, delta);
    TShiftDialog dialog;
    // The request starts with the text "7" for 700 hundredths and the scope FromCurrent, with
    // selected lines and a current line both present, so every scope is enabled and the asked
    // scope is kept.
    dialog.SetRequest({u"7"_s, 700, TToolScope::FromCurrent}, true, true);
    QVERIFY(Open(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.OffsetEdit());
    QCOMPARE(dialog.OffsetEdit()->selectedText(), u"7"_s);

    // Typing an empty string sends no key, so Delete first removes the selected "7"; without it
    // the field would still read "7" and Return would accept it.
    if (typed.isEmpty())
        QTest::keyClick(dialog.OffsetEdit(), Qt::Key_Delete);
    TypeAnd(typed, Qt::Key_Return);
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.isVisible(), !accepted);
    // isVisibleTo asks relative to the dialog, so the label's state is still read correctly after
    // an accepted dialog has hidden itself.
    QCOMPARE(dialog.MessageLabel()->isVisibleTo(&dialog), !accepted);
    if (accepted) {
        QCOMPARE(dialog.Request().delta, delta);
        // The stored text is the typed one with its blanks trimmed, so " +2 " is kept as "+2".
        QCOMPARE(dialog.Request().offsetText, typed.trimmed());
        QCOMPARE(dialog.Request().scope, TToolScope::FromCurrent);
    } else {
        // The field to blame takes the focus with its text selected, for typing over it.
        QVERIFY(!dialog.MessageLabel()->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), dialog.OffsetEdit());
        QCOMPARE(dialog.OffsetEdit()->selectedText(), dialog.OffsetEdit()->text());
        // A correction clears the complaint and goes through.
        TypeAnd(u"3"_s, Qt::Key_Return);
        QVERIFY(!dialog.MessageLabel()->isVisibleTo(&dialog));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Request().delta, 300);
    }
}

// The scope buttons lie in the order Selected, FromCurrent, All, so Up moves toward Selected and
// Down toward All. In the last row there is neither a selection nor a current line, so the asked
// FromCurrent is shown as All, and Up finds only disabled buttons above it and leaves All chosen.
void TestToolDialogs::shiftScopes_data() {
    QTest::addColumn<TToolScope>("asked");
    QTest::addColumn<bool>("hasSelected");
    QTest::addColumn<bool>("hasCurrent");
    QTest::addColumn<TToolScope>("shown");
    QTest::addColumn<QString>("keys"); // arrow keys on the chosen button: u up, d down
    QTest::addColumn<TToolScope>("chosen");

    QTest::newRow("selected, down to from current")
        << TToolScope::Selected << true << true << TToolScope::Selected << u"d"_s << TToolScope::FromCurrent;
    QTest::newRow("from current, down to all")
        << TToolScope::FromCurrent << true << true << TToolScope::FromCurrent << u"d"_s << TToolScope::All;
    QTest::newRow("all, up twice to selected")
        << TToolScope::All << true << true << TToolScope::All << u"uu"_s << TToolScope::Selected;
    QTest::newRow("no current line: all, up skips the greyed ones")
        << TToolScope::FromCurrent << false << false << TToolScope::All << u"u"_s << TToolScope::All;
}

void TestToolDialogs::shiftScopes() {
    QFETCH(TToolScope, asked);
    QFETCH(bool, hasSelected);
    QFETCH(bool, hasCurrent);
    QFETCH(TToolScope, shown);
    QFETCH(QString, keys);
    QFETCH(TToolScope, chosen);
    TShiftDialog dialog;
    dialog.SetRequest({u"1"_s, 100, asked}, hasSelected, hasCurrent);
    QVERIFY(Open(dialog));
    QCOMPARE(dialog.Scope()->Scope(), shown);
    QCOMPARE(dialog.Scope()->Button(TToolScope::Selected)->isEnabled(), hasSelected);
    QCOMPARE(dialog.Scope()->Button(TToolScope::FromCurrent)->isEnabled(), hasCurrent);
    // Tab from the field reaches the chosen scope; the arrows move the choice.
    QTest::keyClick(dialog.OffsetEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.Scope()->Button(shown));
    for (const QChar key : keys)
        QTest::keyClick(QApplication::focusWidget(), key == u'u' ? Qt::Key_Up : Qt::Key_Down);
    // Return on a radio button presses the dialog's default button, which accepts the dialog with
    // the scope the arrows left.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Request().scope, chosen);
}

void TestToolDialogs::escapeCancels() {
    TGoToTimeDialog dialog;
    dialog.SetTime(100);
    QVERIFY(Open(dialog));
    QTest::keyClicks(dialog.TimeEdit(), u"5"_s);
    QTest::keyClick(dialog.TimeEdit(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.Time(), 100);
}

// Checks the German texts of the standard buttons and the title, and that OK is the default
// button; that default is what lets Return in a field accept a dialog in the other tests.
void TestToolDialogs::germanButtons() {
    TChecksumDialog dialog;
    QCOMPARE(dialog.Buttons()->button(QDialogButtonBox::Ok)->text(), u"OK"_s);
    QCOMPARE(dialog.Buttons()->button(QDialogButtonBox::Cancel)->text(), u"Abbrechen"_s);
    QVERIFY(dialog.Buttons()->button(QDialogButtonBox::Ok)->isDefault());
    QCOMPARE(dialog.windowTitle(), u"Prüfsumme anhängen"_s);
}

// The value is read in hundredths of a percent, from 0,01 (1) up to 100000 (10000000). It takes a
// comma or a point, at most two decimals, and blanks and a percent sign around it. Zero, negative
// and empty texts are refused, and so are a trailing point and a second separator.
void TestToolDialogs::readPercent_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hundredths"); // -1: refused

    QTest::newRow("whole") << u"98"_s << 9800;
    QTest::newRow("comma") << u"101,5"_s << 10150;
    QTest::newRow("point, two decimals, sign") << u" 100.25 %"_s << 10025;
    QTest::newRow("the largest") << u"100000"_s << 10000000;
    QTest::newRow("smallest") << u"0,01"_s << 1;
    QTest::newRow("zero") << u"0"_s << -1;
    QTest::newRow("negative") << u"-5"_s << -1;
    QTest::newRow("three decimals") << u"1,005"_s << -1;
    QTest::newRow("too large") << u"100000,01"_s << -1;
    QTest::newRow("point without decimals") << u"5."_s << -1;
    QTest::newRow("empty") << u""_s << -1;
    QTest::newRow("two separators") << u"1,5,5"_s << -1;
}

void TestToolDialogs::readPercent() {
    QFETCH(QString, text);
    QFETCH(int, hundredths);
    const std::optional<std::int32_t> read = dialogs::ReadPercent(text);
    // ReadPercent gives no value for a refused text, and value_or turns that into the -1 of the
    // table.
    QCOMPARE(read.value_or(-1), hundredths);
}

// A and B show the chosen lines' earliest and latest time, and follow a change of lines.
void TestToolDialogs::stretchPointsFollowScope() {
    TStretchDialog dialog;
    // Answers the dialog's question for the time span of a scope's lines: 1000 to 2000 hundredths
    // (10 to 20 seconds) for the selected lines, and 0 to 9050 (up to 1:30.50) for every other
    // scope.
    const auto spanOf = [](TToolScope scope) -> std::optional<TTimeSpan> {
        if (scope == TToolScope::Selected)
            return TTimeSpan{1000, 2000};
        return TTimeSpan{0, 9050};
    };
    TStretchRequest request;
    request.scope = TToolScope::Selected;
    dialog.SetRequest(request, spanOf);
    QVERIFY(Open(dialog));
    QCOMPARE(dialog.FirstEdit()->text(), u"00:00:10.00"_s);
    QCOMPARE(dialog.LastEdit()->text(), u"00:00:20.00"_s);
    QCOMPARE(QApplication::focusWidget(), dialog.FirstEdit());
    // The dialog opens in the mode of the two points A and B, so the percent field of the tempo
    // mode is disabled.
    QVERIFY(!dialog.PercentEdit()->isEnabled());
    // Clicking All makes the dialog ask spanOf again and refill both fields and the label with the
    // new span.
    dialog.Scope()->Button(TToolScope::All)->click();
    QCOMPARE(dialog.FirstEdit()->text(), u"00:00:00.00"_s);
    QCOMPARE(dialog.LastEdit()->text(), u"00:01:30.50"_s);
    QCOMPARE(dialog.NowLabel()->text(), u"Bisher 00:00:00.00 bis 00:01:30.50"_s);
    // B typed over, A kept.
    dialog.LastEdit()->setFocus();
    dialog.LastEdit()->selectAll();
    // "1:32" is read as 92 seconds, 9200 hundredths, for B; A keeps the 0 it was filled with.
    TypeAnd(u"1:32"_s, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Request().scope, TToolScope::All);
    QVERIFY(!dialog.Request().tempo);
    QCOMPARE(dialog.Request().newFirst, 0);
    QCOMPARE(dialog.Request().newLast, 9200);
}

void TestToolDialogs::stretchTempo() {
    TStretchDialog dialog;
    dialog.SetRequest({}, [](TToolScope) { return std::optional<TTimeSpan>(TTimeSpan{100, 200}); });
    // Without selected lines only all lines are offered.
    QVERIFY(Open(dialog));
    QCOMPARE(dialog.Scope()->Scope(), TToolScope::All);
    // A mnemonic clicks its radio button with a short delay.
    QTest::keyClick(&dialog, Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(dialog.TempoButton()->isChecked());
    // In tempo mode the point fields are disabled and the focus moves to the percent field, ready
    // for typing.
    QVERIFY(!dialog.FirstEdit()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), dialog.PercentEdit());
    TypeAnd(u"0"_s, Qt::Key_Return);
    QVERIFY(dialog.isVisible()); // 0 % is no tempo
    QVERIFY(dialog.MessageLabel()->text().contains(u"\"0\""_s));
    // After the refusal the percent field's text is selected, so "102,5" replaces "0". It is read
    // as 10250 hundredths and kept as typed, with its comma.
    TypeAnd(u"102,5"_s, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.Request().tempo);
    QCOMPARE(dialog.Request().percent, 10250);
    QCOMPARE(dialog.Request().percentText, u"102,5"_s);
}

// 47 hours are 16920000 hundredths, more than the largest time of 16777215 (46:36:12.15), so B is
// refused and the focus goes back to its field.
void TestToolDialogs::stretchRefusesBadTime() {
    TStretchDialog dialog;
    dialog.SetRequest({}, [](TToolScope) { return std::optional<TTimeSpan>(TTimeSpan{100, 200}); });
    QVERIFY(Open(dialog));
    dialog.LastEdit()->setFocus();
    dialog.LastEdit()->selectAll();
    TypeAnd(u"47:00:00"_s, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), dialog.LastEdit());
    QVERIFY(!dialog.MessageLabel()->text().isEmpty());
}

// 16777215 hundredths, 2^24 − 1, are 167772.15 seconds, that is 46:36:12.15; one hundredth more is
// refused, and so is a negative time. "90,5" is read as seconds and gives 9050, the same as the
// full form.
void TestToolDialogs::goToTime_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("time"); // -1: stays open

    QTest::newRow("full time") << u"00:01:30.50"_s << 9050;
    QTest::newRow("seconds") << u"90,5"_s << 9050;
    QTest::newRow("the largest") << u"46:36:12.15"_s << 16777215;
    QTest::newRow("past the largest") << u"46:36:12.16"_s << -1;
    QTest::newRow("negative") << u"-1"_s << -1;
}

void TestToolDialogs::goToTime() {
    QFETCH(QString, typed);
    QFETCH(int, time);
    TGoToTimeDialog dialog;
    dialog.SetTime(4200);
    QVERIFY(Open(dialog));
    // SetTime(4200) shows 42 seconds in the full form, all of it selected, so the typed text
    // replaces it.
    QCOMPARE(dialog.TimeEdit()->selectedText(), u"00:00:42.00"_s);
    TypeAnd(typed, Qt::Key_Return);
    QCOMPARE(dialog.isVisible(), time < 0);
    if (time >= 0)
        QCOMPARE(dialog.Time(), time);
}

// The preview function records every request it is asked about and answers with a text made of the
// kind and the first byte, so the label shows which request the dialog previewed last.
void TestToolDialogs::checksumPreviewFollowsChoice() {
    TChecksumDialog dialog;
    QList<std::pair<int, int>> asked;
    dialog.SetRequest({checksum::Kind::Xor8, 0}, u"Für Zeilen 2 bis 4"_s,
                      [&asked](const TChecksumRequest& request) {
                          asked.append({static_cast<int>(request.kind), request.from});
                          return u"kind %1 from %2"_s.arg(static_cast<int>(request.kind)).arg(request.from);
                      });
    QVERIFY(Open(dialog));
    QCOMPARE(dialog.LinesLabel()->text(), u"Für Zeilen 2 bis 4"_s);
    QCOMPARE(dialog.PreviewLabel()->text(), u"kind 1 from 0"_s);
    // The first byte is shown counting from 1, so position 0 reads as 1 with its note for all
    // bytes.
    QCOMPARE(dialog.FromBox()->text(), u"1 (alle Bytes)"_s);
    QCOMPARE(QApplication::focusWidget(), dialog.KindBox());
    // Down to CRC-8, Tab to the first byte, up twice: from byte 3 (position 2).
    QTest::keyClick(dialog.KindBox(), Qt::Key_Down);
    // One Down in the kind list moves from Xor8, shown as 1, to the next kind, 2, and the preview
    // follows at once.
    QCOMPARE(dialog.PreviewLabel()->text(), u"kind 2 from 0"_s);
    QTest::keyClick(dialog.KindBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.FromBox());
    QTest::keyClick(dialog.FromBox(), Qt::Key_Up);
    QTest::keyClick(dialog.FromBox(), Qt::Key_Up);
    QCOMPARE(dialog.PreviewLabel()->text(), u"kind 2 from 2"_s);
    QTest::keyClick(dialog.FromBox(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(static_cast<int>(dialog.Request().kind), static_cast<int>(checksum::Kind::Crc8));
    QCOMPARE(dialog.Request().from, 2);
    // The first preview was asked for the request as it was set, Xor8 from position 0.
    QCOMPARE(asked.first(), (std::pair<int, int>{1, 0}));
    // Every kind has its text, in the order of the kinds.
    QCOMPARE(dialog.KindBox()->count(), 5);
    QCOMPARE(dialog.KindBox()->itemText(3), u"CRC-16/MODBUS (niederwertiges Byte zuerst)"_s);
}

// QTEST_MAIN creates a QApplication, which widgets need, and runs every test slot.
QTEST_MAIN(TestToolDialogs)
#include "tst_tooldialogs.moc"
