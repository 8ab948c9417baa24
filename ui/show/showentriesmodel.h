#pragma once

#include "showfile.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

// The show window's table of entries over a show file's entries: the file (as written when relative
// to the show file, the name alone when absolute; the full path as its tip), the output, the offset,
// on or off, and a state the window sets (what plays, what failed). The output, the offset and on/off
// are edited in place; the entries' unknown fields go along untouched.
class TShowEntriesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColFile, ColOutput, ColOffset, ColEnabled, ColState, ColumnCount };

    explicit TShowEntriesModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An offset that is no time is refused, and so is an empty output.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    [[nodiscard]] const showfile::Show& Show() const { return m_show; }
    // Replaces every entry (a show file opened, or a new show).
    void SetShow(showfile::Show show);
    // Appends an entry; its row.
    int Append(showfile::Entry entry);
    void Remove(int row);
    // Moves the entry at row by step (-1 up, +1 down); false at either end.
    bool Move(int row, int step);
    // show as it is written into folder: every file name relative to folder where the file lies
    // within it (the folder can move as a whole), absolute otherwise.
    [[nodiscard]] static showfile::Show MovedTo(const showfile::Show& show, const QString& folder);
    // The show was written as saved (MovedTo of these entries): its names, and unmodified.
    void Saved(showfile::Show saved);

    // Locked while the show plays: what plays is what the table shows, nothing is edited in place.
    void SetLocked(bool locked);
    [[nodiscard]] bool Locked() const { return m_locked; }

    // The state column, one text per entry (shorter lists leave the rest empty).
    void SetStates(const QStringList& states);
    // Changed since SetShow or Saved.
    [[nodiscard]] bool Modified() const { return m_modified; }

Q_SIGNALS:
    void ModifiedChanged(bool modified);

private:
    void Touch();

    showfile::Show m_show;
    QStringList m_states;
    bool m_modified = false;
    bool m_locked = false;
};
