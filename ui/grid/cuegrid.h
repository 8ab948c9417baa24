#pragma once

#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVariant>

#include <functional>

class QLineEdit;
class TCueGridDelegate;
class TCueGridModel;

// The cue grid: a table view whose cell texts are rendered on demand by the window that owns it.
//
// Grid rows follow the window's numbering: row 0 is the fixed header row (shown as the horizontal
// header), rows 1 .. RowCount-1 are the body. Nothing is stored per row; a text written with SetCells
// that differs from the rendering is kept sparsely until that cell is refreshed.
//
// Editing works like a classic string grid: the editor opens unselected with the caret at the end on
// F2, Enter, a typed character (which goes into the editor) or a click on the current cell; it asks
// OnGetEditMask and OnGetEditText when it opens and hands its whole text to OnSetEditText once, when
// the edit ends.
//
// Masks use the classic notation: '0' a digit position, 'a' a letter-or-digit position, anything else a
// literal. A masked editor hands over the mask's full length, literals in place and every unfilled
// position as a blank. An empty mask means free text of any length.
class TCueGrid : public QTableView {
    Q_OBJECT

public:
    // Text of cell (col, row) for every row, header row 0 included.
    using CellRenderer = std::function<QString(int col, int row)>;

    explicit TCueGrid(QWidget* parent = nullptr);
    ~TCueGrid() override;

    void SetCellRenderer(CellRenderer renderer);
    // Colours and tool tips of body cells (grid rows >= 1), asked when a cell is painted or pointed at:
    // Qt::BackgroundRole, Qt::ForegroundRole and Qt::ToolTipRole; an empty QVariant for the default.
    using RoleRenderer = std::function<QVariant(int col, int row, int role)>;
    void SetRoleRenderer(RoleRenderer renderer);
    // The colours or tool tips may have changed anywhere; repaints the visible cells.
    void RefreshRoles();

    // Cells[col, row]: the kept text if there is one, else the rendering.
    [[nodiscard]] QString Cells(int col, int row) const;
    // Writes a cell. A text equal to the rendering keeps nothing. Writing the current cell while its
    // editor is open reloads the editor (OnGetEditMask, OnGetEditText); typing not handed over is lost.
    void SetCells(int col, int row, const QString& text);
    // Drops the kept text of one cell / of every cell and repaints; an open editor on a refreshed cell
    // is reloaded as by SetCells.
    void RefreshCell(int col, int row);
    void RefreshAll();

    [[nodiscard]] int ColCount() const { return 3; }
    [[nodiscard]] int RowCount() const;
    // A row count that leaves the current row outside moves the current cell to the last row.
    void SetRowCount(int count);
    // Inserts count rows before grid row `row` (RowCount appends), or removes count rows from `row` on.
    // The current cell keeps its column and row (clamped to the last row), so it shows the line now
    // there; an open editor stays on its cell and is reloaded with that line's text, what was typed and
    // not handed over is dropped and nothing is handed over. Kept texts move with their rows.
    void InsertRows(int row, int count);
    void RemoveRows(int row, int count);
    // Drops the kept texts of grid rows first .. last and repaints them; an open editor among them is
    // reloaded as by SetCells.
    void RefreshRows(int first, int last);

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
    // The range's first and last grid row (first <= last); both 0 without a range.
    [[nodiscard]] int RangeFirst() const;
    [[nodiscard]] int RangeLast() const;
    // Makes anchorRow .. currentRow the range and currentRow the current row (column kept); rows outside
    // the body are clamped into it.
    void SetRange(int anchorRow, int currentRow);
    void ClearRange();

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

    // The range appeared, changed or was dropped.
    std::function<void()> OnRangeChanged;

    // The view's model, for tests and tools; the program itself goes through the members above.
    [[nodiscard]] TCueGridModel* GridModel() const { return m_model; }

    // Opens the editor on a cell as F2 would (public QAbstractItemView::edit(index) lands here too).
    using QTableView::edit;
    void keyboardSearch(const QString& search) override;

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
    // Runs change (a row insertion or removal in the model) with the current cell and an open editor
    // held where they are.
    void ChangeRows(const std::function<void()>& change);

    TCueGridModel* m_model;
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
    int m_anchorRow = 0;      // the range's fixed end; 0 without a range
    bool m_extending = false; // the current cell moves to extend the range, which stays
};
