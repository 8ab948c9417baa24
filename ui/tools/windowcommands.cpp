/*
 * Declares the three tool-window commands (Zeitprüfung F7, Abspielen F5, Aufnehmen F6) on the main
 * controller. Each window is created on its first use and reused after that. When created, it is
 * wired to the controller, the grid and the table model. On Attached, a document reset stops
 * playback, and any replacement of the document first asks the record form. On Detaching, the
 * windows are deleted and both hooks are removed again.
 */
#include "windowcommands.h"

#include "cuedocument.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "documentcommands.h"
#include "maincontroller.h"
#include "playbackform.h"
#include "recordform.h"
#include "timingform.h"

#include <QAction>

#include <algorithm>

TWindowCommands::TWindowCommands(TMainController& registry)
    : m_registry(registry) {
    setObjectName(QStringLiteral("WindowCommands"));
    // The order places the commands as 1 to 3 within the Windows group.
    registry.Declare({.name = QStringLiteral("TimingAction"),
                      .text = QStringLiteral("Zeitprüfung"),
                      .keys = {QKeySequence(Qt::Key_F7)},
                      .group = TMenuGroup::Windows,
                      .order = 1,
                      .run = [this] { ShowTiming(); }},
                     *this);
    registry.Declare({.name = QStringLiteral("PlayAction"),
                      .text = QStringLiteral("Abspielen"),
                      .keys = {QKeySequence(Qt::Key_F5)},
                      .group = TMenuGroup::Windows,
                      .order = 2,
                      .run = [this] { ShowPlayback(); }},
                     *this);
    registry.Declare({.name = QStringLiteral("RecordAction"),
                      .text = QStringLiteral("Aufnehmen"),
                      .keys = {QKeySequence(Qt::Key_F6)},
                      .group = TMenuGroup::Windows,
                      .order = 3,
                      .run = [this] { ShowRecord(); }},
                     *this);
    connect(&registry, &TMainController::Attached, this, &TWindowCommands::Attached);
    // The windows go first, then BeforeReplace is cleared so no replacement calls into a deleted
    // record form. Disconnecting removes the reset connection that Attached made, so the next
    // attach does not connect it twice.
    connect(&registry, &TMainController::Detaching, this, [this] {
        DeleteWindows();
        if (m_registry.DocumentCommands() != nullptr)
            m_registry.DocumentCommands()->BeforeReplace = nullptr;
        if (m_registry.Document() != nullptr)
            disconnect(m_registry.Document(), nullptr, this, nullptr);
    });
}

TWindowCommands::~TWindowCommands() {
    DeleteWindows();
}

void TWindowCommands::Attached() {
    // New and Open: what plays belongs to the document that goes.
    connect(m_registry.Document(), &TCueDocument::ListAboutToBeReset, this, &TWindowCommands::EndPlayback);
    // A recording ends before New, Open or a dropped file replace the document, and its capture is
    // asked about first.
    m_registry.DocumentCommands()->BeforeReplace = [this] { return QueryEndRecording(); };
}

void TWindowCommands::ShowTiming() {
    TCueDocument* document = m_registry.Document();
    if (document == nullptr)
        return;
    if (m_timingForm == nullptr) {
        // The main window is its parent, so TToolWindow places it beside that window the first
        // time it is shown.
        m_timingForm = new TTimingForm(*document, *m_registry.Marks(), &m_registry.Window());
        connect(m_timingForm, &TTimingForm::GoToLine, &m_registry, &TMainController::GoToLine);
    }
    // On a later call this brings the existing window to the front and gives it focus.
    m_timingForm->show();
    m_timingForm->raise();
    m_timingForm->activateWindow();
}

void TWindowCommands::ShowPlayback() {
    TCueDocument* document = m_registry.Document();
    if (document == nullptr)
        return;
    if (m_playbackForm == nullptr) {
        m_playbackForm = new TPlaybackForm(
            *document, [this] { return m_registry.CurrentLine(); }, *m_registry.Prompts(),
            &m_registry.Window());
        // The line sent is marked in the grid and followed while the user leaves the grid alone; the
        // current cell and the range stay the user's.
        connect(m_playbackForm, &TPlaybackForm::PlayingLine, this, [this](int index) {
            TCueTableModel* model = m_registry.Model();
            // There is no model while no document is attached.
            if (model == nullptr)
                return;
            model->SetPlayingLine(index);
            // The grid is followed only if the model took the line. Grid rows are the list index
            // plus one: index 0 is row 1.
            if (index >= 0 && index == model->PlayingLine())
                m_registry.Grid().FollowRow(index + 1);
        });
        connect(m_playbackForm, &TPlaybackForm::PlayingChanged, this, [this](bool playing) {
            // Stopping clears the playing mark with -1.
            if (!playing && m_registry.Model() != nullptr)
                m_registry.Model()->SetPlayingLine(-1);
        });
        // "nur Markierung" plays the time range of the grid's range of lines.
        m_playbackForm->SelectedLines = [this](int& first, int& last) {
            const TCueGrid& grid = m_registry.Grid();
            if (m_registry.Document() == nullptr || !grid.HasRange())
                return false;
            // Grid rows are list indices plus one, and the last row is clamped to the document.
            // With Count 10 and rows 3 to 11, first is 2 and last is 9. A range covering only row
            // 11 gives 10 and 9, which answers false.
            first = grid.RangeFirst() - 1;
            last = std::min(grid.RangeLast() - 1, m_registry.Document()->Count() - 1);
            return first <= last;
        };
        Q_EMIT PlaybackWindowMade(*m_playbackForm);
    } else if (!m_playbackForm->Playing()) {
        // The ports are listed again only while idle, so the field is not changed under a running
        // playback.
        m_playbackForm->RefreshPorts();
    }
    m_playbackForm->show();
    m_playbackForm->raise();
    m_playbackForm->activateWindow();
}

void TWindowCommands::ShowRecord() {
    TCueDocument* document = m_registry.Document();
    if (document == nullptr)
        return;
    if (m_recordForm == nullptr) {
        m_recordForm = new TRecordForm(
            *document, *m_registry.DocumentCommands(), *m_registry.Prompts(),
            [this] { return m_registry.CurrentLine(); }, &m_registry.Window());
        // An open cell edit is ended before the capture changes the document.
        m_recordForm->BeforeChange = [this] { m_registry.EndCellEdit(); };
        // The inserted lines become the range, as pasted lines do.
        connect(m_recordForm, &TRecordForm::Inserted, this, [this](int first, int count) {
            // The signal gives list indices and the grid takes rows: first 5 with count 3 selects
            // rows 6 to 8.
            m_registry.Grid().SelectLines(first + 1, first + count);
            m_registry.Grid().scrollTo(m_registry.Grid().currentIndex());
        });
    } else if (!m_recordForm->Recording()) {
        m_recordForm->RefreshPorts();
    }
    m_recordForm->show();
    m_recordForm->raise();
    m_recordForm->activateWindow();
}

bool TWindowCommands::QueryEndRecording() {
    // Without a record form nothing is recording or waiting, so the replacement may go on.
    return m_recordForm == nullptr || m_recordForm->QueryEnd();
}

void TWindowCommands::EndPlayback() {
    if (m_playbackForm != nullptr)
        m_playbackForm->Stop();
}

void TWindowCommands::CloseWindows() {
    // Playback is stopped before its window closes.
    EndPlayback();
    if (m_playbackForm != nullptr)
        m_playbackForm->close();
    // The window's close asked about a capture before it came here (QueryEndRecording); nothing waits.
    if (m_recordForm != nullptr)
        m_recordForm->close();
    if (m_timingForm != nullptr)
        m_timingForm->close();
}

void TWindowCommands::DeleteWindows() {
    // Deleting a null pointer does nothing, so windows never opened are skipped.
    delete m_recordForm;
    delete m_playbackForm;
    delete m_timingForm;
}
