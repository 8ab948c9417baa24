#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <cstdint>

class TCollisionMarks;
class TCueDocument;
class TV24Cue;
struct TCueChange;

// The grid's model over one document: a row per cue and one spare row after the last, three columns
// (time, ASCII, HEX). Every text is rendered from the cue when a view asks for it; nothing is kept.
//
// The model follows the document's announcements as they come, row for row: an inserted or removed
// line is one beginInsertRows or beginRemoveRows at its place, an edited line one dataChanged. The
// collision marks give the time cells their colour and tool tip; the playing line, set by whoever
// plays, is tinted and answers PlayingRole.
//
// A reset to a long list makes its rows known in pieces, one per turn of the event loop: a view's
// header spends time on every row it learns of, and ten million at once would hold up the window's
// thread far longer than a frame (rows up to as many as the views knew before come at once). Until
// Growing() ends the last rows are missing, and only from the views: any change of the document, or
// CatchUp(), first makes all of them known.
class TCueTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColTime, ColAscii, ColHex, ColumnCount };
    enum Role {
        // true on every cell of the line being played.
        PlayingRole = Qt::UserRole + 1,
        // true on the time cell of a cue that cannot be sent as written.
        CollisionRole,
    };

    explicit TCueTableModel(const TCueDocument& document, QObject* parent = nullptr);

    // The marks to show, followed as they change; null shows none.
    void SetMarks(const TCollisionMarks* marks);
    // The line being played (a list index), -1 for none.
    void SetPlayingLine(int index);
    [[nodiscard]] int PlayingLine() const { return m_playing; }

    // Rows a reset makes known at once, and then per turn of the event loop (each at least 1). A
    // header sets up a first piece of two million rows well within a frame; a later piece costs it
    // more than its own rows, as it moves every row it already holds, so the later pieces are smaller.
    static constexpr int DefaultFirstPiece = 1 << 21;
    static constexpr int DefaultPiece = 1 << 19;
    void SetResetPieces(int first, int then);
    // True while rows of the last reset are still to be made known.
    [[nodiscard]] bool Growing() const { return m_rows < m_target; }
    // Makes every row known now.
    void CatchUp();

    // The colour of a marked time cell, and the tint of the line being played.
    [[nodiscard]] static QColor CollisionColor();
    [[nodiscard]] static QColor PlayingColor();
    // " Zeitpunkt", " String (ASCII)", " String (HEX)".
    [[nodiscard]] static QString HeaderText(int col);
    [[nodiscard]] static QString TimeText(std::int32_t time);
    [[nodiscard]] static QString AsciiText(const TV24Cue& cue);
    [[nodiscard]] static QString HexText(const TV24Cue& cue);
    // The text of a cell by grid row: row 0 is the header, row r >= 1 the cue r - 1, rows past the
    // last cue are empty.
    [[nodiscard]] QString CellText(int col, int row) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void AboutToChange(const TCueChange& change);
    void Changed(const TCueChange& change);
    void MarksChanged();
    void RowChanged(int row);
    void Reset();
    // Makes the next piece of rows known, and asks for another turn while rows are missing.
    void Grow();
    [[nodiscard]] bool IsBodyIndex(const QModelIndex& index) const;

    const TCueDocument& m_document;
    const TCollisionMarks* m_marks = nullptr;
    QMetaObject::Connection m_marksConnection;
    // The rows views know of: the cues and the spare row. Kept apart from the document's count, which
    // changes before the end of an insertion or removal is announced.
    int m_rows = 1;
    // The rows views will know once growing has ended.
    int m_target = 1;
    int m_firstPiece = DefaultFirstPiece;
    int m_piece = DefaultPiece;
    bool m_growQueued = false;
    int m_playing = -1;
};
