// Lines as text: the range of lines, copy, cut and paste through the clipboard, and files dropped on
// the window.
#include "maincontroller.h"

#include "cuedocument.h"
#include "cuegrid.h"
#include "cuelines.h"
#include "documentcommands.h"
#include "documentprompts.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

void TMainController::SelectedLines(int& first, int& count) const {
    first = 0;
    count = 0;
    if (m_document == nullptr)
        return;
    const int cues = m_document->Count();
    int from = CurrentLine();
    int to = from;
    if (m_grid.HasRange()) {
        from = m_grid.RangeFirst() - 1;
        to = m_grid.RangeLast() - 1;
    }
    from = std::max(from, 0);
    to = std::min(to, cues - 1);
    if (from > to)
        return;
    first = from;
    count = to - from + 1;
}

void TMainController::Copy() {
    if (m_document == nullptr)
        return;
    if (m_grid.EditorMode())
        EndCellEdit(); // the line copied is the line as edited
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    const std::string text =
        cuelines::Encode(m_document->List(), first, count, cuelines::WriteOptions::Clipboard());
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TMainController::Cut() {
    if (m_document == nullptr)
        return;
    if (m_grid.EditorMode())
        EndCellEdit();
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    Copy();
    m_document->DeleteCues(first, count);
    // The line that followed the cut ones, where they stood.
    m_grid.SetRow(std::min(first + 1, m_grid.RowCount() - 1));
}

void TMainController::Paste() {
    if (m_document == nullptr)
        return;
    if (m_grid.EditorMode())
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
    const int index = CurrentLine();
    if (count == 0 || index < 0 || index > m_document->Count())
        return;
    m_document->InsertCues(index, std::move(lines.cues));
    // The pasted lines become the range; the first of them is the current line and the range's
    // anchor, so Shift with a move goes on from there.
    m_grid.SelectLines(index + 1, index + count);
    m_grid.scrollTo(m_grid.currentIndex());
}

void TMainController::DeleteLines() {
    if (m_document == nullptr)
        return;
    if (!m_grid.HasRange()) {
        DeleteCue(CurrentLine());
        return;
    }
    int first = 0;
    int count = 0;
    SelectedLines(first, count);
    if (count == 0)
        return;
    m_document->DeleteCues(first, count);
    m_grid.SetRow(std::min(first + 1, m_grid.RowCount() - 1));
}

bool TMainController::IsDroppableFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(u"v24", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"csv", Qt::CaseInsensitive) == 0;
}

void TMainController::OpenDroppedFile(const QString& path) {
    if (m_commands == nullptr)
        return;
    // As Open and New do: an open edit becomes a change of this document before anything is asked.
    if (m_grid.EditorMode())
        EndCellEdit();
    if (QFileInfo(path).suffix().compare(u"csv", Qt::CaseInsensitive) == 0)
        m_commands->ImportCsv(path);
    else
        m_commands->OpenFile(path);
}

void TMainController::DragEnter(QDragEnterEvent* event) const {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainController::DragMove(QDragMoveEvent* event) const {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainController::Drop(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drag source waits for the drop to finish; questions and error boxes come after it has.
    QTimer::singleShot(0, this, [this, path] { OpenDroppedFile(path); });
}

QString TMainController::DroppedFile(const QMimeData* mime) {
    // The first local file among the dropped ones that the window takes; empty when there is none.
    if (mime == nullptr || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        if (IsDroppableFile(path))
            return path;
    }
    return {};
}
