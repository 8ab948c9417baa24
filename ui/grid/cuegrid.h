#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVariant>

#include <array>
#include <functional>

class QLineEdit;
class TCueGridDelegate;

// The cue grid: a table view over a model that renders every cell when asked (the window gives it
// the document's model). The grid keeps no text of its own.
//
// Grid rows follow the window's numbering: row 0 is the fixed header row (shown as the horizontal
// header), rows 1 .. RowCount-1 are the body, body row r is model row r - 1. When the model inserts or
// removes rows, the current cell keeps its column and row number (clamped to the last row), so it shows
// the line now there; an open editor stays on its cell and is reloaded with that cell's text, what was
// typed and not handed over is dropped and nothing is handed over. A change of the edited cell's text
// reloads an open editor the same way.
//
// Editing works like a classic string grid: the editor opens unselected with the caret at the end on
// F2, Enter, a typed character (which goes into the editor) or a click on the current cell; it asks
// OnGetEditMask and OnGetEditText when it opens and hands its whole text to OnSetEditText once, when
// the edit ends. While an edit is open the cell shows what is typed; once it has ended the cell shows
// the model's text again.
//
// Masks use the classic notation: '0' a digit position, 'a' a letter-or-digit position, anything else a
// literal. A masked editor hands over the mask's full length, literals in place and every unfilled
// position as a blank. An empty mask means free text of any length.
class TCueGrid : public QTableView {
    Q_OBJECT

public:
    explicit TCueGrid(QWidget* parent = nullptr);
    ~TCueGrid() override;

    // The model whose rows and texts the grid shows; connected before the view's own handlers, so that
    // an open edit is put aside before the view reacts to rows going or coming.
    void setModel(QAbstractItemModel* model) override;

    // The text of cell (col, row) as the model renders it, header row 0 included.
    [[nodiscard]] QString Cells(int col, int row) const;

    [[nodiscard]] int ColCount() const { return 3; }
    // The model's rows and the header row.
    [[nodiscard]] int RowCount() const;

    // The current cell. Assigning a different value moves the current cell and so ends an open edit.
    [[nodiscard]] int Col() const;
    void SetCol(int col);
    [[nodiscard]] int Row() const;
    void SetRow(int row);

    [[nodiscard]] int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    [[nodiscard]] int DefaultRowHeight() const { return 18; }
    [[nodiscard]] int GridLineWidth() const { return 1; }
    [[nodiscard]] int ClientHeight() const;

    // A range of whole lines, from an anchor row to the current row (grid rows): Shift with Up, Down,
    // PgUp, PgDn, Home or End (Home and End go to the first and last row, with or without Ctrl) and a
    // click with Shift extend it from the current row; it is shown highlighted, the spare row excepted.
    // Any other move of the current cell, an editor opening and rows inserted or removed drop it.
    [[nodiscard]] bool HasRange() const { return m_anchorRow > 0; }
    // True when grid row `row` is a line of the range (the spare row never is).
    [[nodiscard]] bool InRange(int row) const;
    // The range's first and last grid row (first <= last); both 0 without a range.
    [[nodiscard]] int RangeFirst() const;
    [[nodiscard]] int RangeLast() const;
    // Makes anchorRow .. currentRow the range and currentRow the current row (column kept); rows outside
    // the body are clamped into it.
    void SetRange(int anchorRow, int currentRow);
    // Makes firstRow .. lastRow the range with the current row and the anchor on firstRow: Shift with a
    // move then extends it from firstRow.
    void SelectLines(int firstRow, int lastRow);
    void ClearRange();

    // Ends an open edit as a move of the current cell would: the text is handed over, OnAfterEdit
    // follows. Nothing happens without an editor.
    void EndEdit();

    // Shows grid row `row` (a line being played, say) without touching the current cell or the range:
    // it is scrolled into view, unless the user has moved the current cell or the scroll bar within
    // the last FollowPauseMs milliseconds.
    void FollowRow(int row);
    int FollowPauseMs = 3000;

    // True while an in-place editor is open; its widget and current text.
    [[nodiscard]] bool EditorMode() const;
    [[nodiscard]] QLineEdit* InplaceEditor() const;

    // Events, raised on the GUI thread in this order: OnGetEditMask, OnGetEditText when an editor
    // opens; OnSetEditText once when it ends (Escape hands over the text the edit started with);
    // OnAfterEdit after that, unless the edit ended by Escape. OnKeyDown sees every key pressed in the
    // grid or in its editor before either acts on it; the handler may change the key (0 drops it).
    // An Insert or Delete whose handler reloaded the open editor (a line inserted or deleted and the
    // grid refreshed) has done its work and is not passed on to the reloaded editor.
    std::function<void(int col, int row, QString& mask)> OnGetEditMask;
    std::function<void(int col, int row, QString& text)> OnGetEditText;
    std::function<void(int col, int row, const QString& text)> OnSetEditText;
    std::function<void(int col, int row)> OnAfterEdit;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

    // The range appeared, changed or was dropped (the handler first, then the signal RangeChanged).
    std::function<void()> OnRangeChanged;

    // Opens the editor on a cell as F2 would (public QAbstractItemView::edit(index) lands here too).
    using QTableView::edit;
    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    // The range appeared, changed or was dropped; for views beside the grid that show it.
    void RangeChanged();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TCueGridDelegate;

    // How an edit ended: Commit (Enter, a move, the focus leaving) raises OnAfterEdit; Escape hands
    // over the starting text; Click (in the grid, without moving the current cell) raises no
    // OnAfterEdit.
    enum class EditEnd { Commit, Escape, Click };

    bool OpenEditor(const QModelIndex& index, QKeyEvent* typed);
    void LoadEditor();
    void FinishEdit(EditEnd how);
    [[nodiscard]] bool IsEditing(int col, int row) const;
    [[nodiscard]] QString EditorText() const;
    bool EditorKeyPress(QKeyEvent* event);
    bool KeepEditorOnFocusOut(Qt::FocusReason reason);
    void GridKeyPress(QKeyEvent* event);
    void ClipboardKey(QKeyEvent* event);
    // Shift with a row-moving key: extends the range; false for any other key.
    bool RangeKey(QKeyEvent* event);
    // Moves the current cell to (col, row) and makes the anchor .. row the range.
    void ExtendRangeTo(int row, int col);
    void ShowRange(int anchorRow);
    void AdjustLastCol();
    void EnsureCurrentCell();
    // Rows inserted or removed in the model: before, the current cell and an open editor are noted and
    // the editor closed without handing anything over; after, both are put back where they were.
    void RowsAboutToMove(const QModelIndex& parent, int first, int last);
    void RowsMoved();
    void ModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                          const QList<int>& roles);

    QList<QMetaObject::Connection> m_modelConnections;
    TCueGridDelegate* m_delegate;
    QPointer<QLineEdit> m_editor;
    int m_editCol = -1;
    int m_editRow = -1;
    QString m_editStartText;
    quint64 m_editorLoads = 0;
    const QKeyEvent* m_editorKey = nullptr; // a key OnKeyDown saw in the editor, maybe passed on to us
    bool m_forwarding = false;              // sending a key to the editor that OnKeyDown already saw
    bool m_adjusting = false;
    int m_lastCol = 0;
    std::array<int, 3> m_colWidths{64, 64, 357}; // kept while no model gives the view its columns
    int m_anchorRow = 0;                         // the range's fixed end; 0 without a range
    int m_rangeEnd = 0;        // the range's other end when it is not the current row; else 0
    QElapsedTimer m_userMoved; // since the user last moved the current cell or the scroll bar
    bool m_extending = false;  // the current cell moves to extend the range, which stays
    // The current cell and the edited cell while the model's rows move; -1 when none.
    int m_heldCol = -1;
    int m_heldRow = -1;
    int m_heldEditCol = -1;
    int m_heldEditRow = -1;
};
