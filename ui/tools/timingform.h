#pragma once

#include "toolwindow.h"
#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QLabel;
class QTableView;
class TCollisionMarks;
class TCueDocument;

// The rows of the timing check's window: one per colliding cue, its details read on demand.
class TCollisionListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColLine, ColTime, ColSendTime, ColGap, ColumnCount };

    TCollisionListModel(const TCueDocument& document, const TCollisionMarks& marks,
                        QObject* parent = nullptr);

    // Reads the colliding cues again.
    void Reload();
    // The list index of a row; -1 outside.
    [[nodiscard]] int IndexAt(int row) const;
    // The row of a list index; -1 when that cue does not collide.
    [[nodiscard]] int RowOf(int index) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

private:
    const TCueDocument& m_document;
    const TCollisionMarks& m_marks;
    std::vector<int> m_indices;
};

// "Zeitprüfung": a window beside the main window listing the cues that cannot be sent as written
// (Zeile, Zeitpunkt, Sendedauer, Abstand), or a sentence saying that the list can be sent as it
// stands or that the settings give no baud rate. It follows the document while it is open; a double
// click or Enter on a row asks for that line (GoToLine). It first opens beside the main window;
// Escape closes it.
class TTimingForm : public TToolWindow {
    Q_OBJECT

public:
    TTimingForm(const TCueDocument& document, const TCollisionMarks& marks, QWidget* parent);

    [[nodiscard]] QLabel* Summary() const { return m_summary; }
    [[nodiscard]] QTableView* Table() const { return m_table; }
    [[nodiscard]] TCollisionListModel* ListModel() const { return m_model; }
    // Reads the check's result again now; changes while the window is shown arrive by themselves.
    void Reload();

Q_SIGNALS:
    // The list index of the line chosen.
    void GoToLine(int index);

private:
    void ScheduleReload();
    void Choose(const QModelIndex& index);

    const TCueDocument& m_document;
    const TCollisionMarks& m_marks;
    QLabel* m_summary;
    QTableView* m_table;
    TCollisionListModel* m_model;
    bool m_reloadPending = false;
};
