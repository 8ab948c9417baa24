#include "recoveryprompts.h"

#include "statefolder.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

namespace recovery {

int OfferLeftRecordings(QWidget* parent, const QString& folder,
                        const std::function<bool(TV24List list)>& openAsNewDocument) {
    int asked = 0;
    for (const std::unique_ptr<TLeftJournal>& journal : FindLeftJournals(folder)) {
        const playback::JournalContents& contents = journal->Contents();
        if (contents.cues.Count() == 0) {
            journal->Remove(); // a recording that captured nothing: nothing to ask about
            continue;
        }
        const QString start = QDateTime::fromMSecsSinceEpoch(contents.header.startMs)
                                  .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Aufnahme wiederherstellen"),
            QStringLiteral("Eine Aufnahme vom %1 mit %2 Cues wurde nicht beendet. Wiederherstellen?")
                .arg(start)
                .arg(contents.cues.Count()),
            QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("RecoverRecording"));
        QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        QPushButton* later = box.addButton(QStringLiteral("&Später"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(later);
        ++asked;
        box.exec();
        if (box.clickedButton() == yes) {
            TV24List list = contents.cues;
            if (openAsNewDocument(std::move(list)))
                journal->Remove();
        } else if (box.clickedButton() == no) {
            journal->Remove();
        }
    }
    return asked;
}

void ShowJournalProblem(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Aufnahmeprotokoll"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("JournalProblem"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The recording goes on: the window's Stop must stay within reach.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace recovery
