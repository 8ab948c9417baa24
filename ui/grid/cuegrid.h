#pragma once

#include <QString>
#include <QTableView>

#include <functional>

class QLineEdit;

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

    // True while an in-place editor is open; its widget and current text.
    [[nodiscard]] bool EditorMode() const;
    [[nodiscard]] QLineEdit* InplaceEditor() const;

    // Events, raised on the GUI thread in this order: OnGetEditMask, OnGetEditText when an editor
    // opens; OnSetEditText once when it ends (Escape hands over the text the edit started with);
    // OnAfterEdit after that, unless the edit ended by Escape. OnKeyDown sees every key pressed in the
    // grid or in its editor before either acts on it; the handler may change the key (0 drops it).
    std::function<void(int col, int row, QString& mask)> OnGetEditMask;
    std::function<void(int col, int row, QString& text)> OnGetEditText;
    std::function<void(int col, int row, const QString& text)> OnSetEditText;
    std::function<void(int col, int row)> OnAfterEdit;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
};
