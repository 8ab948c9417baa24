#include "cuegrid.h"

#include "cuegriddelegate.h"
#include "editmask.h"
#include "rowheader.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Design widths of the time, ASCII and HEX columns.
constexpr int DesignColWidths[] = {64, 64, 357};

// Caret position after the last filled input position of a masked text (0 when none is filled), so a
// partly typed time continues where it stopped and a complete one is not overwritten by accident.
int CaretAfterLastFilled(const QString& classicMask, const QString& displayText) {
    const qsizetype n = std::min(classicMask.size(), displayText.size());
    for (qsizetype i = n - 1; i >= 0; --i) {
        const QChar m = classicMask.at(i);
        if ((m == u'0' || m == u'a') && displayText.at(i) != u' ')
            return int(i + 1);
    }
    return 0;
}

// Measured rather than asked: some monospaced faces do not declare themselves fixed-pitch.
bool IsFixedWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(u'i') == metrics.horizontalAdvance(u'W');
}

} // namespace

TCueGrid::TCueGrid(QWidget* parent)
    : QTableView(parent)
    , m_delegate(new TCueGridDelegate(this)) {
    setVerticalHeader(new TRowHeader(this));
    setItemDelegate(m_delegate);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!IsFixedWidth(font)) {
        // Without a platform theme Qt answers with the general font; ask for a typewriter face.
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    setFont(font);

    // Every opening of the editor goes through OpenEditor; the view's own triggers would select the
    // text, replace it with the typed key or wait a double-click interval.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    const int pitch = DefaultRowHeight() + GridLineWidth();
    // Fixed, uniform rows: the view never measures a row, so a million rows cost no more than ten.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(pitch);
    // No sort indicator on a row: rows inserted or removed at the first line take the short path too.
    rows->setSortIndicator(-1, Qt::AscendingOrder);

    // The horizontal header shows grid row 0 and has the height of a grid row.
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(pitch);
    for (int col = 0; col < ColCount(); ++col)
        SetColWidths(col, DesignColWidths[col]);
    connect(header, &QHeaderView::sectionResized, this, [this] { AdjustLastCol(); });
    // The scroll bar's own actions are the user's (a wheel turn comes through them too); a value set by
    // the program is not.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_userMoved.start(); });
}

TCueGrid::~TCueGrid() {
    // No events into a half-destroyed owner.
    OnGetEditMask = nullptr;
    OnGetEditText = nullptr;
    OnSetEditText = nullptr;
    OnAfterEdit = nullptr;
    OnKeyDown = nullptr;
    OnRangeChanged = nullptr;
}

void TCueGrid::setModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    // An open edit belongs to the model that goes: it is closed, nothing handed over.
    RowsAboutToMove(QModelIndex(), 0, 0);
    m_heldRow = -1;
    m_heldEditRow = -1;
    if (model != nullptr) {
        // Before the view and its selection model see rows go or come: they would move the current
        // cell, and with it end the edit, in the middle of the model's change.
        m_modelConnections << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                      &TCueGrid::RowsAboutToMove)
                           << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                      &TCueGrid::RowsAboutToMove)
                           << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
                                  // The view would throw an open editor away; nothing of it is handed over.
                                  RowsAboutToMove(QModelIndex(), 0, 0);
                                  m_heldEditRow = -1;
                              });
    }
    // The columns' widths outlast a model: the view forgets them with its sections.
    for (int col = 0; col < ColCount(); ++col)
        m_colWidths.at(static_cast<std::size_t>(col)) = ColWidths(col);
    QTableView::setModel(model);
    if (model == nullptr)
        return;
    for (int col = 0; col < ColCount(); ++col)
        SetColWidths(col, m_colWidths.at(static_cast<std::size_t>(col)));
    AdjustLastCol();
    // After the view: the current cell is put back once the view has followed the rows.
    m_modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this, &TCueGrid::RowsMoved)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, &TCueGrid::RowsMoved)
                       << connect(model, &QAbstractItemModel::modelReset, this,
                                  [this] {
                                      // A new document starts on the first line's time.
                                      m_heldRow = -1;
                                      m_lastCol = 0;
                                      if (this->model()->rowCount() > 0)
                                          setCurrentIndex(this->model()->index(0, 0));
                                  })
                       << connect(model, &QAbstractItemModel::dataChanged, this, &TCueGrid::ModelDataChanged);
    // Any move of the current cell but the one that extends the range drops it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        m_userMoved.start();
        if (!m_extending)
            ClearRange();
    });
    EnsureCurrentCell();
}

QString TCueGrid::Cells(int col, int row) const {
    if (model() == nullptr || col < 0 || col >= ColCount())
        return {};
    if (row == 0)
        return model()->headerData(col, Qt::Horizontal).toString();
    return model()->index(row - 1, col).data().toString();
}

int TCueGrid::RowCount() const {
    return model() != nullptr ? model()->rowCount() + 1 : 1;
}

void TCueGrid::RowsAboutToMove(const QModelIndex& parent, int first, int last) {
    Q_UNUSED(parent);
    Q_UNUSED(last);
    // The range's rows are no longer the lines it was made of.
    ClearRange();
    // Rows below the current cell and the editor move neither: both stay as they are, typing included.
    const QModelIndex current = currentIndex();
    if (current.isValid() && first > std::max(current.row(), m_editor ? m_editRow - 1 : -1))
        return;
    m_heldCol = Col();
    m_heldRow = Row();
    m_heldEditCol = -1;
    m_heldEditRow = -1;
    // Qt would move the current index and the editor with their line, close an editor whose line goes
    // and end the edit on the way. The editor is closed here without handing anything over, and opened
    // again on its cell afterwards.
    QPointer<QLineEdit> editor = m_editor;
    if (editor) {
        m_heldEditCol = m_editCol;
        m_heldEditRow = m_editRow;
        m_editor = nullptr;
        m_editCol = -1;
        m_editRow = -1;
        m_editorKey = nullptr;
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TCueGrid::RowsMoved() {
    if (m_heldRow < 0)
        return;
    const int col = m_heldCol;
    const int row = m_heldRow;
    const int editCol = m_heldEditCol;
    const int editRow = m_heldEditRow;
    m_heldRow = -1;
    m_heldEditRow = -1;
    if (RowCount() > 1) {
        // Put back without the view noticing a move: a move would end edits and drop ranges.
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->setCurrentIndex(model()->index(std::clamp(row, 1, RowCount() - 1) - 1, col),
                                          QItemSelectionModel::ClearAndSelect);
    }
    viewport()->update();
    EnsureCurrentCell();
    if (editRow > 0 && RowCount() > 1)
        OpenEditor(model()->index(std::min(editRow, RowCount() - 1) - 1, editCol), nullptr);
}

void TCueGrid::ModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    if (!m_editor || !topLeft.isValid() || !bottomRight.isValid())
        return;
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole))
        return;
    const int row = m_editRow - 1;
    if (row >= topLeft.row() && row <= bottomRight.row() && m_editCol >= topLeft.column() &&
        m_editCol <= bottomRight.column())
        LoadEditor(); // the cell's text changed under the editor: it starts again from the new one
}

int TCueGrid::Col() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : m_lastCol;
}

void TCueGrid::SetCol(int col) {
    if (col < 0 || col >= ColCount() || col == Col())
        return;
    m_lastCol = col;
    const QModelIndex current = currentIndex();
    if (current.isValid())
        setCurrentIndex(model()->index(current.row(), col));
}

int TCueGrid::Row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

void TCueGrid::SetRow(int row) {
    if (row < 1 || row >= RowCount())
        return;
    if (currentIndex().isValid() && row == Row())
        return;
    setCurrentIndex(model()->index(row - 1, Col()));
}

int TCueGrid::ColWidths(int col) const {
    if (col < 0 || col >= ColCount())
        return 0;
    if (horizontalHeader()->count() <= col)
        return m_colWidths.at(static_cast<std::size_t>(col));
    // A section includes the grid line at its right edge; the width excludes it, as the row height
    // excludes the line below the row.
    return columnWidth(col) - GridLineWidth();
}

void TCueGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= ColCount())
        return;
    m_colWidths.at(static_cast<std::size_t>(col)) = std::max(width, 0);
    if (horizontalHeader()->count() > col)
        setColumnWidth(col, m_colWidths.at(static_cast<std::size_t>(col)) + GridLineWidth());
}

int TCueGrid::ClientHeight() const {
    // Header row and body rows, inside the frame.
    return contentsRect().height();
}

int TCueGrid::RangeFirst() const {
    const int end = m_rangeEnd > 0 ? m_rangeEnd : Row();
    return HasRange() ? std::min(m_anchorRow, end) : 0;
}

int TCueGrid::RangeLast() const {
    const int end = m_rangeEnd > 0 ? m_rangeEnd : Row();
    return HasRange() ? std::max(m_anchorRow, end) : 0;
}

void TCueGrid::SelectLines(int firstRow, int lastRow) {
    if (RowCount() < 2)
        return;
    const int last = RowCount() - 1;
    const int first = std::clamp(firstRow, 1, last);
    SetRange(first, first);
    m_rangeEnd = std::clamp(lastRow, first, last);
    ShowRange(first);
}

void TCueGrid::EndEdit() {
    FinishEdit(EditEnd::Commit);
}

void TCueGrid::FollowRow(int row) {
    if (model() == nullptr || row < 1 || row >= RowCount())
        return;
    if (m_userMoved.isValid() && m_userMoved.elapsed() < FollowPauseMs)
        return;
    // Scrolling by the program is not the user's move: the pause starts only from theirs.
    scrollTo(model()->index(row - 1, std::max(Col(), 0)), EnsureVisible);
}

void TCueGrid::SetRange(int anchorRow, int currentRow) {
    if (RowCount() < 2)
        return;
    const int last = RowCount() - 1;
    const int anchor = std::clamp(anchorRow, 1, last);
    const int row = std::clamp(currentRow, 1, last);
    if (row != Row()) {
        m_extending = true;
        setCurrentIndex(model()->index(row - 1, Col()));
        m_extending = false;
    }
    m_rangeEnd = 0;
    ShowRange(anchor);
}

void TCueGrid::ClearRange() {
    if (!HasRange())
        return;
    m_rangeEnd = 0;
    ShowRange(0);
}

bool TCueGrid::InRange(int row) const {
    return HasRange() && row >= RangeFirst() && row <= RangeLast() && row < RowCount() - 1;
}

void TCueGrid::ShowRange(int anchorRow) {
    m_anchorRow = anchorRow;
    // The delegate paints the range; the view repaints what it shows.
    viewport()->update();
    if (OnRangeChanged)
        OnRangeChanged();
    Q_EMIT RangeChanged();
}

bool TCueGrid::RangeKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!(mods & Qt::ShiftModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    CursorAction action{};
    Qt::KeyboardModifiers moveMods = Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Home:
        // Whole lines: Home and End go to the first and last row, as they do with Ctrl.
        action = MoveHome;
        moveMods = Qt::ControlModifier;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        moveMods = Qt::ControlModifier;
        break;
    default:
        return false;
    }
    if ((mods & Qt::ControlModifier) && action != MoveHome && action != MoveEnd)
        return false;
    event->accept();
    const QModelIndex target = moveCursor(action, moveMods);
    if (target.isValid())
        ExtendRangeTo(target.row() + 1, Col());
    return true;
}

void TCueGrid::ExtendRangeTo(int row, int col) {
    const int anchor = HasRange() ? m_anchorRow : Row();
    if (col != Col()) {
        m_extending = true;
        SetCol(col);
        m_extending = false;
    }
    SetRange(anchor, row);
    scrollTo(currentIndex());
}

bool TCueGrid::EditorMode() const {
    return !m_editor.isNull();
}

QLineEdit* TCueGrid::InplaceEditor() const {
    return m_editor.data();
}

void TCueGrid::keyboardSearch(const QString& search) {
    // Typing opens the editor; it never jumps to a row whose text starts with the key.
    Q_UNUSED(search);
}

bool TCueGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == AllEditTriggers)
        return OpenEditor(index, nullptr); // an explicit request, e.g. QAbstractItemView::edit(index)
    // The view's own triggers are all off; this only finds an editor that is already open.
    return QTableView::edit(index, trigger, event);
}

bool TCueGrid::OpenEditor(const QModelIndex& index, QKeyEvent* typed) {
    if (!index.isValid() || index.model() != model() || model() == nullptr)
        return false;
    if (m_editor) {
        if (!IsEditing(index.column(), index.row() + 1))
            return false;
        m_editor->setFocus();
        return true;
    }
    if (index != currentIndex())
        setCurrentIndex(index);
    // The editor works on one cell; a range of lines does not go on beside it.
    ClearRange();
    if (!QTableView::edit(index, AllEditTriggers, nullptr))
        return false;
    auto* editor = qobject_cast<QLineEdit*>(indexWidget(index));
    if (editor == nullptr)
        return false;
    m_editor = editor;
    m_editCol = index.column();
    m_editRow = index.row() + 1;
    LoadEditor();
    if (typed != nullptr && m_editor) {
        // OnKeyDown has seen this key in the grid already.
        m_forwarding = true;
        QCoreApplication::sendEvent(m_editor, typed);
        m_forwarding = false;
    }
    return true;
}

void TCueGrid::LoadEditor() {
    const int col = m_editCol;
    const int row = m_editRow;
    QString mask;
    if (OnGetEditMask)
        OnGetEditMask(col, row, mask);
    QString text = Cells(col, row);
    if (OnGetEditText)
        OnGetEditText(col, row, text);
    QLineEdit* editor = m_editor;
    if (editor == nullptr || !IsEditing(col, row))
        return; // a handler ended the edit

    if (auto* cell = qobject_cast<TCellEditor*>(editor))
        cell->SetEditMask(mask);
    else
        editor->setInputMask(QtInputMask(mask));
    const bool masked = !editor->inputMask().isEmpty();
    if (!masked)
        editor->setMaxLength(std::numeric_limits<int>::max()); // free text has no length limit
    editor->setText(text);
    editor->deselect();
    if (!masked) {
        editor->setCursorPosition(int(editor->text().size()));
    } else {
        // A masked caret moving forward snaps to the next input position, so after "41" in the HEX
        // mask it stands ready for the next pair; a complete time puts it at the very end.
        const int caret = CaretAfterLastFilled(mask, editor->displayText());
        if (auto* cell = qobject_cast<TCellEditor*>(editor)) {
            cell->PlaceCaret(caret);
        } else {
            editor->setCursorPosition(0);
            editor->setCursorPosition(caret);
        }
    }
    m_editStartText = EditorText();
    ++m_editorLoads;
}

QString TCueGrid::EditorText() const {
    if (!m_editor)
        return {};
    // A masked editor hands over its full length: literals in place, unfilled positions as blanks.
    return m_editor->inputMask().isEmpty() ? m_editor->text() : m_editor->displayText();
}

bool TCueGrid::IsEditing(int col, int row) const {
    return m_editor && col == m_editCol && row == m_editRow;
}

void TCueGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Every way an edit ends passes here (Enter, Escape, Tab, focus leaving, a move of the current
    // cell), so the program gets exactly one OnSetEditText per edit.
    if (editor != nullptr && editor == m_editor) {
        FinishEdit(hint == QAbstractItemDelegate::RevertModelCache ? EditEnd::Escape : EditEnd::Commit);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void TCueGrid::FinishEdit(EditEnd how) {
    QLineEdit* editor = m_editor;
    if (editor == nullptr)
        return;
    const int col = m_editCol;
    const int row = m_editRow;
    const QString text = how == EditEnd::Escape ? m_editStartText : EditorText();

    // From here on no editor is open, so the handlers below may change rows and texts freely.
    m_editor = nullptr;
    m_editCol = -1;
    m_editRow = -1;
    m_editorKey = nullptr;
    // No hint: Tab must not open the next cell's editor, Enter must not move.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);

    if (OnSetEditText)
        OnSetEditText(col, row, text);
    if (how == EditEnd::Commit && OnAfterEdit)
        OnAfterEdit(col, row);
}

bool TCueGrid::EditorKeyPress(QKeyEvent* event) {
    if (m_forwarding)
        return false;
    m_editorKey = event;
    if (!OnKeyDown)
        return false;
    const int original = event->key();
    const quint64 loads = m_editorLoads;
    int key = original;
    OnKeyDown(key, event->modifiers());
    if (!m_editor || key == 0)
        return true; // dropped, or the handler ended the edit itself
    // Insert and Delete act on lines. When the handler's refresh reloaded the editor, the key has done
    // its work: it must not then delete from (or toggle) the freshly loaded text.
    if ((original == Qt::Key_Delete || original == Qt::Key_Insert) && loads != m_editorLoads)
        return true;
    if (key != original) {
        QKeyEvent changed(QEvent::KeyPress, key, event->modifiers());
        m_forwarding = true;
        QCoreApplication::sendEvent(m_editor, &changed);
        m_forwarding = false;
        return true;
    }
    return false;
}

bool TCueGrid::KeepEditorOnFocusOut(Qt::FocusReason reason) {
    if (!m_editor)
        return false;
    // Another window becoming active (a message box, another program) or a popup does not end the
    // edit: the editor is still where the user left it when the window comes back.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return true;
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return false;
    if (focus != this)
        return false; // the focus left the grid: the delegate ends the edit
    // The focus moved onto the grid itself: a click in it. mousePressEvent decides whether it moves
    // the current cell; a click on the header or scroll bar ends the edit here, as a click.
    QPointer<QLineEdit> editor = m_editor;
    QTimer::singleShot(0, this, [this, editor] {
        if (m_editor && m_editor == editor && !m_editor->hasFocus())
            FinishEdit(EditEnd::Click);
    });
    return true;
}

void TCueGrid::keyPressEvent(QKeyEvent* event) {
    const bool seen = event == m_editorKey; // passed on by the editor, OnKeyDown saw it there
    m_editorKey = nullptr;
    if (seen || !OnKeyDown) {
        GridKeyPress(event);
        return;
    }
    int key = event->key();
    OnKeyDown(key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    if (key == event->key()) {
        GridKeyPress(event);
        return;
    }
    QKeyEvent changed(QEvent::KeyPress, key, event->modifiers());
    GridKeyPress(&changed);
    event->setAccepted(changed.isAccepted());
}

void TCueGrid::keyReleaseEvent(QKeyEvent* event) {
    m_editorKey = nullptr;
    QTableView::keyReleaseEvent(event);
}

void TCueGrid::GridKeyPress(QKeyEvent* event) {
    if (m_editor) {
        QTableView::keyPressEvent(event); // a key the editor left to the grid: moves
        return;
    }
    if (RangeKey(event))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OpenEditor(currentIndex(), nullptr);
        event->accept();
        return;
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        ClipboardKey(event);
        event->accept();
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Ctrl+C belongs to the window's line commands; when they leave it (no line to copy), the view
        // must not put the cell's text on the clipboard in their place.
        event->accept();
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        OpenEditor(currentIndex(), event);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TCueGrid::ClipboardKey(QKeyEvent* event) {
    // The grid's own clipboard keys work on cell texts only: what they write is offered to the model,
    // which may refuse it (the document's model does; nothing reaches the cues).
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const int col = current.column();
    const int row = current.row() + 1;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->key() == Qt::Key_Insert && (mods & Qt::ControlModifier)) {
        clipboard->setText(Cells(col, row));
    } else if (event->key() == Qt::Key_Insert && (mods & Qt::ShiftModifier)) {
        model()->setData(current, clipboard->text());
    } else if (event->key() == Qt::Key_Delete && (mods & Qt::ShiftModifier)) {
        clipboard->setText(Cells(col, row));
        model()->setData(current, QString());
    }
}

void TCueGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_editor) {
        // A click that leaves the current cell where it is ends the edit without OnAfterEdit; a click
        // on another cell moves the current cell below, which ends the edit as a move.
        if (!index.isValid() || index == currentIndex())
            FinishEdit(EditEnd::Click);
        QTableView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton && index.isValid() && InRange(index.row() + 1)) {
        // A right click inside the range keeps it (and the current cell) for the menu that follows.
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && index.isValid() && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+click extends the range of lines to the clicked row.
        setFocus(Qt::MouseFocusReason);
        ExtendRangeTo(index.row() + 1, index.column());
        event->accept();
        return;
    }
    const bool onCurrent = event->button() == Qt::LeftButton && index.isValid() && index == currentIndex();
    QTableView::mousePressEvent(event);
    if (onCurrent && currentIndex() == index)
        OpenEditor(index, nullptr);
}

void TCueGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click lands on what the first made the current cell: it opens the
    // editor there, as any click on the current cell does. (Without the first press, it moves there.)
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!m_editor && event->button() == Qt::LeftButton && index.isValid()) {
        OpenEditor(index, nullptr);
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TCueGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    AdjustLastCol();
}

void TCueGrid::AdjustLastCol() {
    if (m_adjusting)
        return;
    // Sections include their grid line, so the last one takes exactly the rest of the client width.
    const int rest = viewport()->width() - columnWidth(0) - columnWidth(1);
    if (rest <= GridLineWidth())
        return; // columns 0 and 1 leave no room
    m_adjusting = true;
    setColumnWidth(2, rest);
    m_adjusting = false;
}

void TCueGrid::EnsureCurrentCell() {
    if (model() != nullptr && !currentIndex().isValid() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, std::clamp(m_lastCol, 0, ColCount() - 1)));
}
