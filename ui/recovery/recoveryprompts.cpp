/*
 * Asks at start-up about what a program that died left in the state folder: unfinished recording
 * journals and recovery copies of documents. Each finder returns owned handles, and each handle's
 * contents are read, asked about in a modal box, and then removed, set aside or left alone,
 * depending on the answer and on whether the caller's callback took the data. ShowJournalProblem
 * works differently: it raises a non-modal warning that deletes itself when closed and returns at
 * once.
 */
#include "recoveryprompts.h"

#include "autosave.h"
#include "statefolder.h"

#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace recovery {

int OfferLeftRecordings(QWidget* parent, const QString& folder,
                        const std::function<bool(TV24List list)>& openAsNewDocument) {
    int asked = 0;
    // The handles come back in a list that owns them for the loop; a journal that is neither
    // removed nor taken is left as it was.
    for (const std::unique_ptr<TLeftJournal>& journal : FindLeftJournals(folder)) {
        const playback::JournalContents& contents = journal->Contents();
        if (contents.cues.Count() == 0) {
            journal->Remove(); // a recording that captured nothing: nothing to ask about
            continue;
        }
        // fromMSecsSinceEpoch gives local time, so the date shown is the local time at which the
        // recording started.
        const QString start = QDateTime::fromMSecsSinceEpoch(contents.header.startMs)
                                  .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Aufnahme wiederherstellen"),
            QStringLiteral("Eine Aufnahme vom %1 mit %2 Cues wurde nicht beendet. Wiederherstellen?")
                .arg(start)
                .arg(contents.cues.Count()),
            QMessageBox::NoButton, parent);
        // The object name lets this box be found by name, for instance by code that answers it in
        // place of a user.
        box.setObjectName(QStringLiteral("RecoverRecording"));
        QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        QPushButton* later = box.addButton(QStringLiteral("&Später"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(later);
        // Counted before exec, so a box closed in any way, including by Später or Escape, still
        // counts as asked.
        ++asked;
        box.exec();
        if (box.clickedButton() == yes) {
            // The cues are copied into the callback, so the journal's contents are left untouched
            // whatever the callback does with them.
            TV24List list = contents.cues;
            if (openAsNewDocument(std::move(list)))
                journal->Remove();
        } else if (box.clickedButton() == no) {
            journal->Remove();
        }
    }
    return asked;
}

namespace {

// Same local-time format as the recording question above.
QString When(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

int OfferLeftCopies(QWidget* parent, const QString& folder,
                    const std::function<bool(TDocumentCopy copy)>& open) {
    int asked = 0;
    for (const std::unique_ptr<TLeftCopy>& left : FindLeftCopies(folder)) {
        const TCopyContents& contents = left->Contents();
        // An unreadable copy gets only a warning with OK. It counts as one question, and the loop
        // moves on to the next copy without offering this one.
        if (!contents.ok) {
            // SetAside gives the new path or an empty text; with an empty text the sentence about
            // the rename is left out.
            const QString aside = left->SetAside();
            QString text = QStringLiteral("Die Wiederherstellungsdatei %1 kann nicht gelesen werden.\n\n%2")
                               .arg(QDir::toNativeSeparators(left->Path()), contents.reason);
            if (!aside.isEmpty())
                text += QStringLiteral("\n\nSie wurde in %1 umbenannt.").arg(QDir::toNativeSeparators(aside));
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Änderungen wiederherstellen"), text,
                            QMessageBox::Ok, parent);
            box.setObjectName(QStringLiteral("DamagedCopy"));
            ++asked;
            box.exec();
            continue;
        }
        // name and when are kept, because the second question under Nein repeats both.
        const QString name = ShownName(contents.copy.name);
        const QString when = When(contents.copy.writtenMs);
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Änderungen wiederherstellen"),
            QStringLiteral("Ungespeicherte Änderungen an %1 vom %2 wiederherstellen?").arg(name, when),
            QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("RecoverDocument"));
        QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        QPushButton* later = box.addButton(QStringLiteral("&Später"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(later);
        ++asked;
        box.exec();
        if (box.clickedButton() == yes) {
            TDocumentCopy copy = contents.copy;
            if (open(std::move(copy)))
                left->Remove();
        } else if (box.clickedButton() == no) {
            // Nein is not final: a second box asks to delete for good. Nein is both its default
            // and escape button, so Enter or Escape keeps the copy. Both boxes count toward the
            // result, so one copy can add two.
            QMessageBox sure(QMessageBox::Question, QStringLiteral("Änderungen wiederherstellen"),
                             QStringLiteral("Die ungespeicherten Änderungen an %1 vom %2 endgültig löschen?")
                                 .arg(name, when),
                             QMessageBox::NoButton, parent);
            sure.setObjectName(QStringLiteral("DeleteCopy"));
            QPushButton* remove = sure.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
            QPushButton* keep = sure.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
            sure.setDefaultButton(keep);
            sure.setEscapeButton(keep);
            ++asked;
            sure.exec();
            if (sure.clickedButton() == remove)
                left->Remove();
        }
    }
    return asked;
}

void ShowJournalProblem(QWidget* parent, const QString& text) {
    // The box is made on the heap with parent as its owner and deletes itself on close, because
    // show() returns at once and a local box would vanish with this function.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Aufnahmeprotokoll"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("JournalProblem"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The recording goes on: the window's Stop must stay within reach.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace recovery
