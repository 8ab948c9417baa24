#include "maincontroller.h"

#include "collisionmarks.h"
#include "cuedocument.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "documentcommands.h"
#include "documentprompts.h"
#include "playbackform.h"
#include "recordform.h"
#include "timingform.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QWidget>

#include <algorithm>

#include <utility>

TMainController::TMainController(QWidget& window, TCueGrid& grid)
    : QObject(&window)
    , m_window(window)
    , m_grid(grid) {
    CreateActions();
    AddCommand(QStringLiteral("RecordAction"), QStringLiteral("Aufnehmen"), {QKeySequence(Qt::Key_F6)},
               [this] { ShowRecord(); });
    m_grid.OnGetEditMask = [this](int col, int row, QString& mask) { EditMask(col, row, mask); };
    m_grid.OnGetEditText = [this](int col, int row, QString& text) { EditText(col, row, text); };
    m_grid.OnSetEditText = [this](int col, int row, const QString& text) { SetEditText(col, row, text); };
    m_grid.OnKeyDown = [this](int& key, Qt::KeyboardModifiers modifiers) { KeyDown(key, modifiers); };
    m_grid.OnRangeChanged = [this] { UpdateActions(); };
}

TMainController::~TMainController() {
    // An edit still open dies with the document; the grid, destroyed after this object, must not hand
    // it over here.
    m_grid.OnGetEditMask = nullptr;
    m_grid.OnGetEditText = nullptr;
    m_grid.OnSetEditText = nullptr;
    m_grid.OnAfterEdit = nullptr;
    m_grid.OnKeyDown = nullptr;
    m_grid.OnRangeChanged = nullptr;
    if (m_grid.selectionModel() != nullptr)
        disconnect(m_grid.selectionModel(), nullptr, this, nullptr);
}

void TMainController::Attach(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                             TCollisionMarks& marks, TCueTableModel& model) {
    m_document = &document;
    m_commands = &commands;
    m_prompts = &prompts;
    m_marks = &marks;
    m_model = &model;
    // The commands depend on the history, the list's length and the current row.
    connect(&document, &TCueDocument::HistoryChanged, this, &TMainController::UpdateActions);
    connect(&document, &TCueDocument::ListChanged, this, &TMainController::UpdateActions);
    connect(&document, &TCueDocument::ListReset, this, &TMainController::UpdateActions);
    // New and Open: what plays belongs to the document that goes.
    connect(&document, &TCueDocument::ListAboutToBeReset, this, &TMainController::EndPlayback);
    // A recording ends before New, Open or a dropped file replace the document, and its capture is
    // asked about first.
    commands.BeforeReplace = [this] { return QueryEndRecording(); };
    if (m_grid.selectionModel() != nullptr)
        connect(m_grid.selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TMainController::UpdateActions, Qt::UniqueConnection);
    UpdateActions();
}

void TMainController::Detach() {
    DeleteWindows();
    if (m_commands != nullptr)
        m_commands->BeforeReplace = nullptr;
    if (m_document != nullptr)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = nullptr;
    m_commands = nullptr;
    m_marks = nullptr;
    m_model = nullptr;
    UpdateActions();
}

QAction* TMainController::MakeAction(const QString& objectName, const QString& text,
                                     const QList<QKeySequence>& keys, bool windowWide) {
    auto* action = new QAction(text, this);
    action->setObjectName(objectName);
    action->setShortcuts(keys);
    action->setShortcutVisibleInContextMenu(true);
    if (windowWide)
        m_window.addAction(action);
    return action;
}

void TMainController::CreateActions() {
    UndoAction = MakeAction(QStringLiteral("UndoAction"), QStringLiteral("Rückgängig"),
                            {QKeySequence(Qt::CTRL | Qt::Key_Z)}, true);
    RedoAction = MakeAction(
        QStringLiteral("RedoAction"), QStringLiteral("Wiederholen"),
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, true);
    // Window-wide like Undo: an open cell editor claims Ctrl+X, Ctrl+C and Ctrl+V for its own text
    // before a shortcut sees them. Ctrl+Ins, Shift+Ins and Shift+Del stay the grid's own keys.
    CutAction = MakeAction(QStringLiteral("CutAction"), QStringLiteral("Ausschneiden"),
                           {QKeySequence(Qt::CTRL | Qt::Key_X)}, true);
    CopyAction = MakeAction(QStringLiteral("CopyAction"), QStringLiteral("Kopieren"),
                            {QKeySequence(Qt::CTRL | Qt::Key_C)}, true);
    PasteAction = MakeAction(QStringLiteral("PasteAction"), QStringLiteral("Einfügen"),
                             {QKeySequence(Qt::CTRL | Qt::Key_V)}, true);
    InsertLineAction = MakeAction(QStringLiteral("InsertLineAction"), QStringLiteral("Zeile einfügen"),
                                  {QKeySequence(Qt::Key_Insert)}, false);
    DeleteLineAction = MakeAction(QStringLiteral("DeleteLineAction"), QStringLiteral("Zeile löschen"),
                                  {QKeySequence(Qt::Key_Delete)}, false);
    SortAction = MakeAction(QStringLiteral("SortAction"), QStringLiteral("Sortieren"), {}, true);
    TimingAction = MakeAction(QStringLiteral("TimingAction"), QStringLiteral("Zeitprüfung"),
                              {QKeySequence(Qt::Key_F7)}, true);
    PlayAction = MakeAction(QStringLiteral("PlayAction"), QStringLiteral("Abspielen"),
                            {QKeySequence(Qt::Key_F5)}, true);
    connect(UndoAction, &QAction::triggered, this, &TMainController::Undo);
    connect(RedoAction, &QAction::triggered, this, &TMainController::Redo);
    connect(CutAction, &QAction::triggered, this, &TMainController::Cut);
    connect(CopyAction, &QAction::triggered, this, &TMainController::Copy);
    connect(PasteAction, &QAction::triggered, this, &TMainController::Paste);
    connect(InsertLineAction, &QAction::triggered, this, &TMainController::InsertLine);
    connect(DeleteLineAction, &QAction::triggered, this, &TMainController::DeleteLines);
    connect(SortAction, &QAction::triggered, this, &TMainController::Sort);
    connect(TimingAction, &QAction::triggered, this, &TMainController::ShowTiming);
    connect(PlayAction, &QAction::triggered, this, &TMainController::ShowPlayback);

    GridMenu = new QMenu(&m_grid);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    GridMenu->addActions({UndoAction, RedoAction});
    GridMenu->addSeparator();
    GridMenu->addActions({CutAction, CopyAction, PasteAction});
    GridMenu->addSeparator();
    GridMenu->addActions({InsertLineAction, DeleteLineAction});
    GridMenu->addSeparator();
    GridMenu->addAction(SortAction);
    GridMenu->addSeparator();
    GridMenu->addActions({TimingAction, PlayAction});
    m_grid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A click on a row outside the range makes it current first, so the line commands act where
        // the menu opened; inside the range the range stays, as with the menu key.
        const QModelIndex index = m_grid.indexAt(at);
        const int row = index.row() + 1;
        const bool inRange = m_grid.HasRange() && row >= m_grid.RangeFirst() && row <= m_grid.RangeLast();
        if (index.isValid() && !m_grid.EditorMode() && !inRange) {
            m_grid.SetRow(row);
            m_grid.SetCol(index.column());
        }
        UpdateActions();
        GridMenu->popup(m_grid.viewport()->mapToGlobal(at));
    });
    // Whether the clipboard holds text is asked only when the menu opens: asking another program on
    // every move of the current cell would cost a round trip each time.
    connect(GridMenu, &QMenu::aboutToShow, this, [this] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (mime == nullptr || !mime->hasText())
            PasteAction->setEnabled(false);
    });
    connect(GridMenu, &QMenu::aboutToHide, this, &TMainController::UpdateActions);
}

QAction* TMainController::AddCommand(const QString& objectName, const QString& text,
                                     const QList<QKeySequence>& keys, const std::function<void()>& run,
                                     bool newGroup, std::function<bool()> enabledWhen) {
    QAction* action = MakeAction(objectName, text, keys, true);
    connect(action, &QAction::triggered, this, [run] { run(); });
    if (newGroup)
        GridMenu->addSeparator();
    GridMenu->addAction(action);
    m_added.push_back({action, std::move(enabledWhen)});
    UpdateActions();
    return action;
}

QAction* TMainController::Command(const QString& objectName) const {
    return findChild<QAction*>(objectName, Qt::FindDirectChildrenOnly);
}

void TMainController::UpdateActions() {
    const bool open = m_document != nullptr;
    const int index = m_grid.Row() - 1;
    // An open edit counts: ending it makes a step to undo.
    UndoAction->setEnabled(open && (m_document->CanUndo() || m_grid.EditorMode()));
    RedoAction->setEnabled(open && m_document->CanRedo());
    InsertLineAction->setEnabled(open && index >= 0 && index <= m_document->Count());
    SortAction->setEnabled(open);
    TimingAction->setEnabled(open);
    PlayAction->setEnabled(open);
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    CutAction->setEnabled(count > 0);
    CopyAction->setEnabled(count > 0);
    DeleteLineAction->setEnabled(count > 0);
    PasteAction->setEnabled(open && index >= 0 && index <= m_document->Count());
    for (const TAddedCommand& added : std::as_const(m_added))
        added.action->setEnabled(open && (!added.enabledWhen || added.enabledWhen()));
}

int TMainController::CurrentLine() const {
    return m_grid.Row() - 1;
}

void TMainController::GoToLine(int index) {
    if (m_document == nullptr || index < 0 || index >= m_document->Count())
        return;
    m_grid.SetRow(index + 1);
    m_grid.scrollTo(m_grid.currentIndex());
    m_window.activateWindow();
    m_grid.setFocus();
}

// ---- the command windows ----

void TMainController::ShowTiming() {
    if (m_document == nullptr)
        return;
    if (m_timingForm == nullptr) {
        m_timingForm = new TTimingForm(*m_document, *m_marks, &m_window);
        connect(m_timingForm, &TTimingForm::GoToLine, this, &TMainController::GoToLine);
    }
    m_timingForm->show();
    m_timingForm->raise();
    m_timingForm->activateWindow();
}

void TMainController::ShowPlayback() {
    if (m_document == nullptr)
        return;
    if (m_playbackForm == nullptr) {
        m_playbackForm = new TPlaybackForm(
            *m_document, [this] { return CurrentLine(); }, *m_prompts, &m_window);
        // The line sent is marked in the grid and followed while the user leaves the grid alone; the
        // current cell and the range stay the user's.
        connect(m_playbackForm, &TPlaybackForm::PlayingLine, this, [this](int index) {
            if (m_model == nullptr)
                return;
            m_model->SetPlayingLine(index);
            if (index >= 0 && index == m_model->PlayingLine())
                m_grid.FollowRow(index + 1);
        });
        connect(m_playbackForm, &TPlaybackForm::PlayingChanged, this, [this](bool playing) {
            if (!playing && m_model != nullptr)
                m_model->SetPlayingLine(-1);
        });
        // "nur Markierung" plays the time range of the grid's range of lines.
        m_playbackForm->SelectedLines = [this](int& first, int& last) {
            if (m_document == nullptr || !m_grid.HasRange())
                return false;
            first = m_grid.RangeFirst() - 1;
            last = std::min(m_grid.RangeLast() - 1, m_document->Count() - 1);
            return first <= last;
        };
        Q_EMIT PlaybackWindowMade(*m_playbackForm);
    } else if (!m_playbackForm->Playing()) {
        m_playbackForm->RefreshPorts();
    }
    m_playbackForm->show();
    m_playbackForm->raise();
    m_playbackForm->activateWindow();
}

void TMainController::ShowRecord() {
    if (m_document == nullptr)
        return;
    if (m_recordForm == nullptr) {
        m_recordForm = new TRecordForm(
            *m_document, *m_commands, *m_prompts, [this] { return CurrentLine(); }, &m_window);
        m_recordForm->BeforeChange = [this] { EndCellEdit(); };
        // The inserted lines become the range, as pasted lines do.
        connect(m_recordForm, &TRecordForm::Inserted, this, [this](int first, int count) {
            m_grid.SelectLines(first + 1, first + count);
            m_grid.scrollTo(m_grid.currentIndex());
        });
    } else if (!m_recordForm->Recording()) {
        m_recordForm->RefreshPorts();
    }
    m_recordForm->show();
    m_recordForm->raise();
    m_recordForm->activateWindow();
}

bool TMainController::QueryEndRecording() {
    return m_recordForm == nullptr || m_recordForm->QueryEnd();
}

void TMainController::EndPlayback() {
    if (m_playbackForm != nullptr)
        m_playbackForm->Stop();
}

void TMainController::CloseWindows() {
    EndPlayback();
    if (m_playbackForm != nullptr)
        m_playbackForm->close();
    // The window's close asked about a capture before it came here (QueryEndRecording); nothing waits.
    if (m_recordForm != nullptr)
        m_recordForm->close();
    if (m_timingForm != nullptr)
        m_timingForm->close();
}

void TMainController::DeleteWindows() {
    delete m_recordForm;
    m_recordForm = nullptr;
    delete m_playbackForm;
    m_playbackForm = nullptr;
    delete m_timingForm;
    m_timingForm = nullptr;
}
