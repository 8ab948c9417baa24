// The show window (F9) through its real widgets: entries added from the main window's list (saved
// first, after asking) and from files, edited, moved and removed with keys, the show file saved and
// opened again with what this program does not know kept, and the show played into pseudo-terminals.

#include "cuedocument.h"
#include "formfixture.h"
#include "modalscript.h"
#include "ptypair.h"
#include "serialline.h"
#include "showentriesmodel.h"
#include "showfile.h"
#include "showform.h"
#include "timelinestrip.h"
#include "v24file.h"
#include "wiretiming.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Writes a V24 file of these cues; its path.
QString WriteList(const QTemporaryDir& dir, const QString& name, const QList<TV24Cue>& cues) {
    TV24List list;
    for (const TV24Cue& cue : cues)
        list.Add(cue);
    const QString path = dir.filePath(name);
    return v24::WriteFile(path, list) ? path : QString();
}

TShowForm* OpenShowWindow(TMainForm& form) {
    QTest::keyClick(&form, Qt::Key_F9);
    auto* window = form.findChild<TShowForm*>();
    // Keys go to the active window, as a person's do.
    if (window == nullptr || !QTest::qWaitFor([window] { return window->isActiveWindow(); }))
        return nullptr;
    return window;
}

// The entries as the table shows them: "file|output|offset|an/aus" per row.
QStringList Rows(const TShowForm& window) {
    QStringList rows;
    const QAbstractItemModel* model = window.Entries->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column : {TShowEntriesModel::ColFile, TShowEntriesModel::ColOutput,
                           TShowEntriesModel::ColOffset, TShowEntriesModel::ColEnabled})
            cells += model->index(row, column).data().toString();
        rows += cells.join(u'|');
    }
    return rows;
}

QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Types into the cell (row, column) of the table as a person does: F2, the text, Enter; false when
// the editor stays open.
bool EditCell(TShowForm& window, int row, int column, const QString& text) {
    window.Entries->setFocus();
    window.Entries->setCurrentIndex(window.Entries->model()->index(row, column));
    QTest::keyClick(window.Entries, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The delegate commits Enter through a queued call; the table has the focus back after it.
    return QTest::qWaitFor([&window] { return QApplication::focusWidget() == window.Entries; });
}

// True when the program has let go of the device: it opens exclusively, so a second open fails
// while the port is still held.
bool PortFree(const QString& path) {
    QString error;
    return playback::SerialLine::Open(path, wiretiming::Decode(TV24List::DefaultSettings), error) != nullptr;
}

} // namespace

class TstShowForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandOpensTheWindow();
    void addCurrentList_data();
    void addCurrentList();
    void addFileRefusesWhatIsNoList();
    void editMoveAndRemoveWithKeys();
    void saveAndReopen();
    void unknownFieldsKeptAndBadFileRefused();
    void saveRefusesAnEntryWithoutOutput();
    void closingAsksAboutTheShow_data();
    void closingAsksAboutTheShow();
    void playIntoPtysAndStop();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void playheadFollowsTheDocumentsEntry();
};

void TstShowForm::commandOpensTheWindow() {
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    QAction* action = f.form->Controller()->Command(u"ShowAction"_s);
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), u"Show"_s);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F9));
    QVERIFY(MenuNamesOf(*f.form).contains(u"ShowAction"_s));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible() && !window->isModal());
    QCOMPARE(window->windowTitle(), u"Show"_s);
    QVERIFY(!window->StartButton->isEnabled()); // nothing to play yet
    QVERIFY(!window->StopButton->isEnabled());
    QCOMPARE(window->StateLabel->text(), u"Bereit."_s);
}

void TstShowForm::addCurrentList_data() {
    // The document's state, the answers to the question and the save dialog, and what is added.
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("question"); // the start of the question asked; empty: none
    QTest::addColumn<bool>("added");
    QTest::addColumn<bool>("saved"); // the document is unmodified afterwards
    QTest::newRow("saved file: added at once") << true << false << QStringList() << QString() << true << true;
    QTest::newRow("changes, Ja: saved, then added")
        << true << true << QStringList{u"Ja"_s} << u"Die Show spielt die Datei, wie sie gespeichert ist."_s
        << true << true;
    QTest::newRow("changes, Nein: the file as saved")
        << true << true << QStringList{u"Nein"_s} << u"Die Show spielt die Datei"_s << true << false;
    QTest::newRow("changes, Abbrechen: nothing")
        << true << true << QStringList{u"Abbrechen"_s} << u"Die Show spielt die Datei"_s << false << false;
    QTest::newRow("no file, Ja and a name: saved, added")
        << false << true << QStringList{u"Ja"_s, u"file:@new.v24"_s}
        << u"Die Show spielt Dateien. Die Liste jetzt speichern ?"_s << true << true;
    QTest::newRow("no file, Ja, dialog cancelled: nothing")
        << false << true << QStringList{u"Ja"_s, u"Cancel"_s} << u"Die Show spielt Dateien."_s << false
        << false;
    QTest::newRow("no file, Nein: nothing, there is no file")
        << false << true << QStringList{u"Nein"_s} << u"Die Show spielt Dateien."_s << false << false;
}

void TstShowForm::addCurrentList() {
    QFETCH(bool, named);
    QFETCH(bool, modified);
    QFETCH(QStringList, steps);
    QFETCH(QString, question);
    QFETCH(bool, added);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString onDisk = WriteList(dir, u"list.v24"_s, {MakeCue(10, "a")});
    QVERIFY(!onDisk.isEmpty());
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a"), MakeCue(20, "b")}));
    f.form->Document()->SetFileName(named ? onDisk : QString());
    f.form->Document()->SetModified(modified);
    for (QString& step : steps)
        step.replace(u"file:@"_s, u"file:"_s + dir.path() + u'/');
    const QString file = named ? onDisk : dir.filePath(u"new.v24"_s);
    // What the file holds afterwards: the window's two cues once the list was saved.
    const int cuesInFile = modified && saved ? 2 : 1;

    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    TModalScript script(steps);
    QTest::mouseClick(window->AddCurrentButton, Qt::LeftButton);
    QCOMPARE(script.StepsLeft(), QStringList());
    if (question.isEmpty())
        QVERIFY(script.Shown().isEmpty());
    else
        QVERIFY2(script.Shown().value(0).startsWith(u"Bestätigung|"_s + question),
                 qPrintable(script.Shown().value(0)));
    QCOMPARE(window->Model().rowCount(), added ? 1 : 0);
    QCOMPARE(f.form->Document()->Modified(), !saved);
    if (added) {
        QCOMPARE(showfile::FilePath(window->Model().Show(), window->Model().Show().entries.at(0)), file);
        // The file holds what the window showed once it was saved.
        TV24List read;
        QVERIFY(v24::ReadFile(file, read));
        QCOMPARE(read.Count(), cuesInFile);
        QVERIFY(window->windowTitle().endsWith(u" *"_s));
        QVERIFY(window->StartButton->isEnabled());
    }
}

void TstShowForm::addFileRefusesWhatIsNoList() {
    QTemporaryDir dir;
    const QString bad = dir.filePath(u"notes.v24"_s);
    QFile notes(bad);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Das ist kein Cue.\n");
    notes.close();
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TShowForm* window = OpenShowWindow(*f.form);
    TModalScript script({u"file:"_s + bad, u"OK"_s, u"file:"_s + dir.filePath(u"missing.v24"_s), u"OK"_s});
    QTest::mouseClick(window->AddFileButton, Qt::LeftButton);
    QTRY_COMPARE(script.Shown().size(), 2);
    QCOMPARE(script.Shown().at(0), u"ShowListDialog"_s);
    QCOMPARE(script.Shown().at(1), u"Fehler|"_s + bad + u" ist keine V24-Datei; nicht hinzugefügt."_s);
    QCOMPARE(window->Model().rowCount(), 0);
    QVERIFY(window->AddFile(bad) == false);
    QCOMPARE(window->Model().rowCount(), 0);
}

// Everything with keys alone: the output and offset typed in place, on/off with Space, the entry
// moved with Ctrl+Up/Down and removed with Delete.
void TstShowForm::editMoveAndRemoveWithKeys() {
    QTemporaryDir dir;
    const QStringList files = {WriteList(dir, u"a.v24"_s, {MakeCue(10, "a")}),
                               WriteList(dir, u"b.v24"_s, {MakeCue(10, "b")}),
                               WriteList(dir, u"c.v24"_s, {MakeCue(10, "c")})};
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    for (const QString& file : files)
        QVERIFY(window->AddFile(file));
    const QString first = window->Model().Show().entries.at(0).output;
    // A new entry takes the output of the one before.
    QCOMPARE(window->Model().Show().entries.at(2).output, first);

    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOutput, u"tcp:127.0.0.1:4001"_s));
    QVERIFY(EditCell(*window, 1, TShowEntriesModel::ColOffset, u"-1,5"_s));
    QVERIFY(EditCell(*window, 2, TShowEntriesModel::ColOffset, u"kein Versatz"_s)); // refused: stays
    window->Entries->setCurrentIndex(window->Model().index(2, TShowEntriesModel::ColEnabled));
    QTest::keyClick(window->Entries, Qt::Key_Space);
    // Added by an absolute path, an entry shows the file's name; its tip the whole path.
    QCOMPARE(window->Model().index(1, TShowEntriesModel::ColFile).data(Qt::ToolTipRole).toString(),
             files.at(1));
    QCOMPARE(Rows(*window), (QStringList{u"a.v24|tcp:127.0.0.1:4001|00:00:00.00|an"_s,
                                         u"b.v24|"_s + first + u"|-00:00:01.50|an"_s,
                                         u"c.v24|"_s + first + u"|00:00:00.00|aus"_s}));
    QCOMPARE(window->Model().index(2, TShowEntriesModel::ColState).data().toString(), u"aus"_s);
    QCOMPARE(window->Model().index(0, TShowEntriesModel::ColState).data().toString(), u"bereit"_s);

    // The last entry to the top, then the (new) second one removed.
    QTest::keyClick(window->Entries, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(window->Entries, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(window->Entries, Qt::Key_Up, Qt::ControlModifier); // at the top: nothing more
    QCOMPARE(window->Entries->currentIndex().row(), 0);
    QVERIFY(!window->UpButton->isEnabled() && window->DownButton->isEnabled());
    QTest::keyClick(window->Entries, Qt::Key_Down);
    QTest::keyClick(window->Entries, Qt::Key_Delete);
    QCOMPARE(Rows(*window), (QStringList{u"c.v24|"_s + first + u"|00:00:00.00|aus"_s,
                                         u"b.v24|"_s + first + u"|-00:00:01.50|an"_s}));
    QCOMPARE(window->Entries->currentIndex().row(), 1);
    QCOMPARE(window->Model().index(0, TShowEntriesModel::ColState).data().toString(), u"aus"_s);
    QTest::keyClick(window->Entries, Qt::Key_Down, Qt::ControlModifier); // at the end: nothing
    QCOMPARE(window->Model().rowCount(), 2);
    QVERIFY(!window->DownButton->isEnabled());
    // The buttons do the same.
    QTest::mouseClick(window->UpButton, Qt::LeftButton);
    QCOMPARE(window->Model().Show().entries.at(0).file, files.at(1));
    QTest::mouseClick(window->RemoveButton, Qt::LeftButton);
    QTest::mouseClick(window->RemoveButton, Qt::LeftButton);
    QCOMPARE(window->Model().rowCount(), 0);
    QVERIFY(!window->RemoveButton->isEnabled() && !window->StartButton->isEnabled());
}

void TstShowForm::saveAndReopen() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"lists"_s));
    QTemporaryDir elsewhere;
    const QString a = WriteList(dir, u"lists/a.v24"_s, {MakeCue(10, "a")});
    const QString b = WriteList(elsewhere, u"b.v24"_s, {MakeCue(10, "b")});
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window->AddFile(a) && window->AddFile(b));
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOutput, u"udp:[::1]:7000"_s));
    QVERIFY(EditCell(*window, 1, TShowEntriesModel::ColOutput, u"/dev/ttyUSB3"_s));
    QVERIFY(EditCell(*window, 1, TShowEntriesModel::ColOffset, u"2"_s));
    const QString show = dir.filePath(u"abend.v24show"_s);
    {
        // Speichern without a name asks for one, as Speichern unter does.
        TModalScript script({u"file:"_s + show});
        QTest::mouseClick(window->SaveButton, Qt::LeftButton);
        QCOMPARE(script.Shown(), QStringList{u"ShowSaveDialog"_s});
    }
    QCOMPARE(window->windowTitle(), u"Show – abend.v24show"_s);
    // Within the show's folder the name is relative, elsewhere absolute.
    const QJsonArray entries = ReadJson(show).value(u"entries"_s).toArray();
    QCOMPARE(ReadJson(show).value(u"version"_s).toInt(), 1);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value(u"file"_s).toString(), u"lists/a.v24"_s);
    QCOMPARE(entries.at(0).toObject().value(u"output"_s).toString(), u"udp:[::1]:7000"_s);
    QCOMPARE(entries.at(1).toObject().value(u"file"_s).toString(), b);
    QCOMPARE(entries.at(1).toObject().value(u"offset"_s).toInt(), 200);

    // Opened in the window of another main window: the same entries.
    TFormFixture g;
    QVERIFY(g.Show({MakeCue(10, "a")}));
    TShowForm* other = OpenShowWindow(*g.form);
    {
        TModalScript script({u"file:"_s + show});
        QTest::mouseClick(other->OpenButton, Qt::LeftButton);
        QCOMPARE(script.Shown(), QStringList{u"ShowOpenDialog"_s});
    }
    QCOMPARE(Rows(*other), (QStringList{u"lists/a.v24|udp:[::1]:7000|00:00:00.00|an"_s,
                                        u"b.v24|/dev/ttyUSB3|00:00:02.00|an"_s}));
    QCOMPARE(showfile::FilePath(other->Model().Show(), other->Model().Show().entries.at(0)), a);
    QCOMPARE(other->windowTitle(), u"Show – abend.v24show"_s);

    // Saved under another folder, the relative name follows the file.
    const QString moved = elsewhere.filePath(u"kopie.v24show"_s);
    {
        TModalScript script({u"file:"_s + moved});
        QTest::mouseClick(other->SaveAsButton, Qt::LeftButton);
    }
    const QJsonArray copied = ReadJson(moved).value(u"entries"_s).toArray();
    QCOMPARE(copied.at(0).toObject().value(u"file"_s).toString(), a);
    QCOMPARE(copied.at(1).toObject().value(u"file"_s).toString(), u"b.v24"_s);
    QCOMPARE(other->FileName(), moved);
}

void TstShowForm::unknownFieldsKeptAndBadFileRefused() {
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(10, "a")});
    const QString show = dir.filePath(u"neu.v24show"_s);
    QFile file(show);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "venue": "Halle 2",
                  "entries": [{"file": "a.v24", "output": "/dev/ttyUSB0", "dimmer": {"curve": 3}}]})");
    file.close();
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window->OpenShow(show));
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOffset, u"1:00"_s));
    QVERIFY(window->windowTitle().endsWith(u" *"_s));
    {
        TModalScript script({});
        QTest::mouseClick(window->SaveButton, Qt::LeftButton); // has a name: no dialog
        QCOMPARE(script.Shown(), QStringList());
    }
    QVERIFY(!window->windowTitle().endsWith(u" *"_s));
    const QJsonObject written = ReadJson(show);
    QCOMPARE(written.value(u"venue"_s).toString(), u"Halle 2"_s);
    const QJsonObject entry = written.value(u"entries"_s).toArray().at(0).toObject();
    QCOMPARE(entry.value(u"dimmer"_s).toObject().value(u"curve"_s).toInt(), 3);
    QCOMPARE(entry.value(u"offset"_s).toInt(), 6000);

    // A file that is no show leaves the entries as they are and says why.
    const QString bad = dir.filePath(u"alt.v24show"_s);
    QFile old(bad);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(R"({"version": 2, "entries": []})");
    old.close();
    TModalScript script({u"file:"_s + bad, u"OK"_s});
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QTRY_COMPARE(script.Shown().size(), 2);
    QVERIFY2(script.Shown().at(1).startsWith(u"Fehler|"_s), qPrintable(script.Shown().at(1)));
    QCOMPARE(window->Model().rowCount(), 1);
    QCOMPARE(window->FileName(), show);
}

void TstShowForm::saveRefusesAnEntryWithoutOutput() {
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(10, "a")});
    const QString show = dir.filePath(u"s.v24show"_s);
    // Read straight in: the output left empty, as for a machine without serial ports.
    showfile::Show empty;
    showfile::Entry entry;
    entry.file = a;
    empty.entries.push_back(entry);
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    TShowForm* window = OpenShowWindow(*f.form);
    window->Model().SetShow(empty);
    TModalScript script({u"OK"_s});
    QVERIFY(!window->SaveShow(show));
    QCOMPARE(script.Shown(), QStringList{u"Fehler|Eintrag 1 (%1): es ist kein Ausgang angegeben."_s.arg(a)});
    QVERIFY(!QFile::exists(show));
}

void TstShowForm::closingAsksAboutTheShow_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    QTest::newRow("Ja: saved, closed") << u"Ja"_s << true << true;
    QTest::newRow("Nein: closed") << u"Nein"_s << true << false;
    QTest::newRow("Abbrechen: stays open") << u"Abbrechen"_s << false << false;
}

void TstShowForm::closingAsksAboutTheShow() {
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(10, "a")});
    const QString show = dir.filePath(u"s.v24show"_s);
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "a")}));
    f.form->Document()->SetModified(false);
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window->AddFile(a));
    TModalScript script(answer == u"Ja"_s ? QStringList{answer, u"file:"_s + show} : QStringList{answer});
    f.form->close();
    QCOMPARE(script.StepsLeft(), QStringList());
    QCOMPARE(script.Shown().value(0), u"Bestätigung|Änderungen an der Show speichern ?"_s);
    QCOMPARE(f.form->isVisible(), !closes);
    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(QFile::exists(show), written);
}

// Two lists on two pseudo-terminals, the second a tenth of a second later: each device gets its
// cues, the figures per output are shown, the ports are let go; then a loop until Stopp.
void TstShowForm::playIntoPtysAndStop() {
    PtyPair first;
    PtyPair second;
    QVERIFY(first.IsValid() && second.IsValid());
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(10, "a1"), MakeCue(30, "a2")});
    const QString b = WriteList(dir, u"b.v24"_s, {MakeCue(0, "b1"), MakeCue(20, "b2")});
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "x")}));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    QVERIFY(window->AddFile(a) && window->AddFile(b));
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOutput, first.SlavePath()));
    QVERIFY(EditCell(*window, 1, TShowEntriesModel::ColOutput, second.SlavePath()));
    QVERIFY(EditCell(*window, 1, TShowEntriesModel::ColOffset, u"0,1"_s));

    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QVERIFY(window->Playing());
    QVERIFY(!window->StartButton->isEnabled() && window->StopButton->isEnabled());
    QVERIFY(!window->AddFileButton->isEnabled() && !window->RemoveButton->isEnabled());
    QCOMPARE(window->Model().index(0, TShowEntriesModel::ColState).data().toString(), u"spielt"_s);
    // What plays is what the table shows: nothing is switched or edited meanwhile.
    window->Entries->setFocus();
    window->Entries->setCurrentIndex(window->Model().index(0, TShowEntriesModel::ColEnabled));
    QTest::keyClick(window->Entries, Qt::Key_Space);
    window->Entries->setCurrentIndex(window->Model().index(0, TShowEntriesModel::ColOutput));
    QTest::keyClick(window->Entries, Qt::Key_F2); // no editor takes the focus
    QCOMPARE(QApplication::focusWidget(), window->Entries);
    QVERIFY(window->Model().Show().entries.at(0).enabled);
    QCOMPARE(first.Read(4, 3000), QByteArray("a1a2"));
    QCOMPARE(second.Read(4, 3000), QByteArray("b1b2"));
    QTRY_VERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Fertig: alle Cues sind gesendet."_s);
    QCOMPARE(window->RunningTime->text(), u"00:00:00.30"_s);
    QCOMPARE(window->Outputs->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(window->Outputs->item(row, 0)->text(), (row == 0 ? first : second).SlavePath());
        QCOMPARE(window->Outputs->item(row, 1)->text(), u"2"_s);
        QCOMPARE(window->Outputs->item(row, 2)->text(), u"0"_s);
        QVERIFY(window->Outputs->item(row, 3)->text().startsWith(u"größte "_s));
        QCOMPARE(window->Outputs->item(row, 4)->text(), QString());
    }
    QCOMPARE(window->Model().index(0, TShowEntriesModel::ColState).data().toString(), u"bereit"_s);
    QVERIFY(PortFree(first.SlavePath()) && PortFree(second.SlavePath()));
    QCOMPARE(first.ReadFor(100) + second.ReadFor(100), QByteArray());

    // Again and again until Stopp, with the keys alone: Schleife, then Start from the range field.
    window->Loop->setFocus();
    QTest::keyClick(window->Loop, Qt::Key_Space);
    QVERIFY(window->Loop->isChecked());
    window->FromTime->setFocus();
    QTest::keyClick(window->FromTime, Qt::Key_Return);
    QVERIFY(window->Playing());
    QCOMPARE(first.Read(12, 5000), QByteArray("a1a2a1a2a1a2"));
    QTest::mouseClick(window->StopButton, Qt::LeftButton);
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Angehalten."_s);
    QVERIFY(window->StartButton->isEnabled() && !window->StopButton->isEnabled());
    QVERIFY(PortFree(first.SlavePath()) && PortFree(second.SlavePath()));
    first.ReadFor(50);
    QCOMPARE(first.ReadFor(200), QByteArray());
}

void TstShowForm::refusedBeforeAnythingIsSent_data() {
    // What is wrong (an entry's file, its output, the range) and the start of the message.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    // "@" stands for the second entry's file.
    QTest::newRow("file gone") << u"gone"_s << u"Eintrag 2 (@): Die Datei kann nicht geöffnet werden"_s;
    QTest::newRow("no V24 file") << u"garbage"_s << u"Eintrag 2 (@): Die Datei ist zu kurz"_s;
    QTest::newRow("malformed address") << u"tcp:"_s << u"Eintrag 2 (@): Der Ausgang \"tcp:\""_s;
    QTest::newRow("range backwards") << u"range"_s << u"Der Bereich endet vor seinem Anfang"_s;
    QTest::newRow("range no time") << u"from"_s << u"Von: "_s;
}

void TstShowForm::refusedBeforeAnythingIsSent() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    PtyPair pty;
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(0, "a")});
    const QString b = WriteList(dir, u"b.v24"_s, {MakeCue(0, "b")});
    message.replace(u'@', b);
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(10, "x")}));
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    QVERIFY(window->AddFile(a) && window->AddFile(b));
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOutput, pty.SlavePath()));
    QVERIFY(
        EditCell(*window, 1, TShowEntriesModel::ColOutput, fault == u"tcp:"_s ? u"tcp:"_s : pty.SlavePath()));
    if (fault == u"gone"_s)
        QVERIFY(QFile::remove(b));
    if (fault == u"garbage"_s) {
        QFile file(b);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("kein V24");
    }
    if (fault == u"range"_s) {
        window->FromTime->setText(u"2"_s);
        window->ToTime->setText(u"1"_s);
    }
    if (fault == u"from"_s)
        window->FromTime->setText(u"bald"_s);
    TModalScript script({u"OK"_s});
    QTest::mouseClick(window->StartButton, Qt::LeftButton);
    QCOMPARE(script.Shown().size(), 1);
    QVERIFY2(script.Shown().first().startsWith(u"Fehler|"_s + message), qPrintable(script.Shown().first()));
    QVERIFY(!window->Playing());
    QCOMPARE(window->StateLabel->text(), u"Nicht gestartet."_s);
    QVERIFY(PortFree(pty.SlavePath()));
    QCOMPARE(pty.ReadFor(100), QByteArray());
}

// The timeline's playhead follows the show while it plays the main window's file, on that list's
// own time axis (the entry's offset taken off); another file, or the end, takes it away.
void TstShowForm::playheadFollowsTheDocumentsEntry() {
    PtyPair pty;
    QTemporaryDir dir;
    const QString a = WriteList(dir, u"a.v24"_s, {MakeCue(0, "a"), MakeCue(3000, "z")});
    const QString other = WriteList(dir, u"other.v24"_s, {MakeCue(0, "o")});
    TFormFixture f;
    QVERIFY(f.Show({MakeCue(0, "a"), MakeCue(3000, "z")}));
    f.form->Document()->SetFileName(a);
    f.form->Document()->SetModified(false);
    auto* strip = f.form->findChild<TTimelineStrip*>();
    QVERIFY(strip != nullptr);
    TShowForm* window = OpenShowWindow(*f.form);
    QVERIFY(window != nullptr);
    QVERIFY(window->AddFile(a));
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOutput, pty.SlavePath()));
    // Half a second later in the show: the list stands at half a second less.
    QVERIFY(EditCell(*window, 0, TShowEntriesModel::ColOffset, u"0,5"_s));
    QVERIFY(window->Start());
    QCOMPARE(pty.Read(1, 3000), QByteArray("a"));
    // Past the cue at 00:00:00.50 of the show, the list's playhead is past 0 and short of the show's.
    QTRY_VERIFY(strip->Playhead().value_or(-1) > 0);
    const std::int64_t at = *strip->Playhead();
    QVERIFY2(at < 2'000'000, qPrintable(QString::number(at)));
    QCOMPARE(window->PlayheadUs(other), std::nullopt);
    // The document under another name is no longer what the show plays.
    f.form->Document()->SetFileName(other);
    QTRY_VERIFY(!strip->Playhead().has_value());
    f.form->Document()->SetFileName(a);
    QTRY_VERIFY(strip->Playhead().has_value());
    window->Stop();
    QTRY_VERIFY(!strip->Playhead().has_value());
}

QTEST_MAIN(TstShowForm)
#include "tst_showform.moc"
