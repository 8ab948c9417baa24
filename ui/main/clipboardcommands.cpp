// Lines as text: the range of lines, copy, cut and paste through the clipboard, and files dropped on
// the window.
#include "mainform.h"

#include "cuegrid.h"
#include "cuelines.h"
#include "documentcommands.h"
#include "documentprompts.h"

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The first local file among the dropped ones that the window takes; empty when there is none.
QString DroppedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        if (TMainForm::IsDroppableFile(path))
            return path;
    }
    return {};
}

} // namespace

void TMainForm::CreateClipboardActions() {
    // Window-wide like Undo: an open cell editor claims Ctrl+X, Ctrl+C and Ctrl+V for its own text
    // before a shortcut sees them. Ctrl+Ins, Shift+Ins and Shift+Del stay the grid's own keys.
    auto make = [this](const QString& text, const QKeySequence& key, const char* name) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutVisibleInContextMenu(true);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action);
        return action;
    };
    CutAction = make(QStringLiteral("Ausschneiden"), QKeySequence(Qt::CTRL | Qt::Key_X), "CutAction");
    CopyAction = make(QStringLiteral("Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C), "CopyAction");
    PasteAction = make(QStringLiteral("Einfügen"), QKeySequence(Qt::CTRL | Qt::Key_V), "PasteAction");
    connect(CutAction, &QAction::triggered, this, &TMainForm::CutClick);
    connect(CopyAction, &QAction::triggered, this, &TMainForm::CopyClick);
    connect(PasteAction, &QAction::triggered, this, &TMainForm::PasteClick);
    // In the menu between the history and the line commands.
    GridMenu->insertActions(InsertLineAction, {CutAction, CopyAction, PasteAction});
    GridMenu->insertSeparator(InsertLineAction);
    Grid->OnRangeChanged = [this] { UpdateActions(); };
    // Whether the clipboard holds text is asked only when the menu opens: asking another program on
    // every move of the current cell would cost a round trip each time.
    connect(GridMenu, &QMenu::aboutToShow, this, [this] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (mime == nullptr || !mime->hasText())
            PasteAction->setEnabled(false);
    });
    connect(GridMenu, &QMenu::aboutToHide, this, &TMainForm::UpdateActions);
    setAcceptDrops(true);
}

void TMainForm::UpdateClipboardActions() {
    const bool open = m_document != nullptr;
    int first = 0;
    int count = 0;
    if (open)
        SelectedLines(first, count);
    CutAction->setEnabled(count > 0);
    CopyAction->setEnabled(count > 0);
    DeleteLineAction->setEnabled(count > 0);
    const int index = Grid->Row() - 1;
    PasteAction->setEnabled(open && index >= 0 && index <= m_document->Count());
}

void TMainForm::SelectedLines(int& first, int& count) const {
    first = 0;
    count = 0;
    if (!m_document)
        return;
    const int cues = m_document->Count();
    int from = Grid->Row() - 1;
    int to = from;
    if (Grid->HasRange()) {
        from = Grid->RangeFirst() - 1;
        to = Grid->RangeLast() - 1;
    }
    from = std::max(from, 0);
    to = std::min(to, cues - 1);
    if (from > to)
        return;
    first = from;
    count = to - from + 1;
}

void TMainForm::CopyClick() {
    if (!m_document)
        return;
    if (Grid->EditorMode())
        EndCellEdit(); // the line copied is the line as edited
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    const std::string text = cuelines::Encode(*CueList, first, count, cuelines::WriteOptions::Clipboard());
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TMainForm::CutClick() {
    if (!m_document)
        return;
    if (Grid->EditorMode())
        EndCellEdit();
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    CopyClick();
    m_document->DeleteCues(first, count);
    // The line that followed the cut ones, where they stood.
    Grid->SetRow(std::min(first + 1, Grid->RowCount() - 1));
}

void TMainForm::PasteClick() {
    if (!m_document)
        return;
    if (Grid->EditorMode())
        EndCellEdit();
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    cuelines::Decoded lines;
    cuelines::Error error;
    if (!cuelines::Decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), lines,
                          error)) {
        m_prompts->ShowError(QStringLiteral("Die Zwischenablage enthält keine gültigen Cue-Zeilen.\n\n") +
                             QString::fromStdString(error.Message()));
        return;
    }
    const int count = static_cast<int>(lines.cues.size());
    const int index = Grid->Row() - 1;
    if (count == 0 || index < 0 || index > m_document->Count())
        return;
    m_document->InsertCues(index, std::move(lines.cues));
    // The pasted lines become the range; the first of them is the current line and the range's
    // anchor, so Shift with a move goes on from there.
    Grid->SelectLines(index + 1, index + count);
    Grid->scrollTo(Grid->currentIndex());
}

void TMainForm::DeleteLines() {
    if (!m_document)
        return;
    if (!Grid->HasRange()) {
        DeleteCue(Grid->Row() - 1);
        return;
    }
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    m_document->DeleteCues(first, count);
    Grid->SetRow(std::min(first + 1, Grid->RowCount() - 1));
}

bool TMainForm::IsDroppableFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(u"v24", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"csv", Qt::CaseInsensitive) == 0;
}

void TMainForm::OpenDroppedFile(const QString& path) {
    if (!m_commands)
        return;
    // As Open and New do: an open edit becomes a change of this document before anything is asked.
    if (Grid->EditorMode())
        EndCellEdit();
    if (QFileInfo(path).suffix().compare(u"csv", Qt::CaseInsensitive) == 0)
        m_commands->ImportCsv(path);
    else
        m_commands->OpenFile(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drag source waits for the drop to finish; questions and error boxes come after it has.
    QTimer::singleShot(0, this, [this, path] { OpenDroppedFile(path); });
}
