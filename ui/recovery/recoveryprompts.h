#pragma once

#include <QString>

#include <functional>

class QWidget;
class TV24List;
namespace recovery {
struct TDocumentCopy;
}

// The window's side of recovery: the questions at the start about what a program that died left.
namespace recovery {

// Offers each recording journal a dead program left in folder, oldest first: "Eine Aufnahme vom …
// mit N Cues wurde nicht beendet. Wiederherstellen?" Ja hands the capture (with the recorded line's
// settings byte) to openAsNewDocument and removes the journal once that took it (false: the user
// kept the current document, the journal stays); Nein removes it; Später (also Escape) leaves it
// for the next start. A journal without cues is removed unasked. Returns the number of questions asked.
int OfferLeftRecordings(QWidget* parent, const QString& folder,
                        const std::function<bool(TV24List list)>& openAsNewDocument);

// Offers each recovery copy a dead program left in folder, oldest first: "Ungespeicherte Änderungen an
// NAME vom DATUM wiederherstellen?" Ja hands the copy to open, which makes it the modified document
// under its original name, and removes the file once open took it (false: the user kept the current
// document, the file stays); Nein asks once more and then removes it; Später (also Escape) leaves it for
// the next start. A copy that cannot be read is named with the reason in a warning and set aside
// (renamed), so that it is neither lost nor shown again. Returns the number of questions asked.
int OfferLeftCopies(QWidget* parent, const QString& folder,
                    const std::function<bool(TDocumentCopy copy)>& open);

// A problem of a journal while the recording goes on: shown without stopping anything.
void ShowJournalProblem(QWidget* parent, const QString& text);

} // namespace recovery
