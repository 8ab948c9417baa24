// The cell texts of the grid, as its model renders them.
#include "mainform.h"

#include "cuetablemodel.h"

QString TMainForm::TimeText(std::int32_t time) {
    return TCueTableModel::TimeText(time);
}

QString TMainForm::AsciiText(const TV24Cue& cue) {
    return TCueTableModel::AsciiText(cue);
}

QString TMainForm::HexText(const TV24Cue& cue) {
    return TCueTableModel::HexText(cue);
}

QString TMainForm::CellText(int col, int row) const {
    if (m_model == nullptr)
        return row == 0 ? TCueTableModel::HeaderText(col) : QString();
    return m_model->CellText(col, row);
}
