// The cell texts of the grid and their refresh.
#include "mainform.h"

#include "cuegrid.h"
#include "cuetext.h"
#include "gridtexts.h"

namespace {

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString TMainForm::TimeText(std::int32_t time) {
    return gridtexts::TimeText(time);
}

QString TMainForm::AsciiText(const TV24Cue& cue) {
    return gridtexts::AsciiText(cue);
}

QString TMainForm::HexText(const TV24Cue& cue) {
    return Latin1(cuetext::HexText(cue));
}

QString TMainForm::CellText(int col, int row) const {
    if (row == 0) {
        switch (col) {
        case 0:
            return QStringLiteral(" Zeitpunkt");
        case 1:
            return QStringLiteral(" String (ASCII)");
        case 2:
            return QStringLiteral(" String (HEX)");
        default:
            return {};
        }
    }
    if (!CueList || row < 1 || row - 1 >= CueList->Count())
        return {};
    const TV24Cue& cue = CueList->GetCue(row - 1);
    switch (col) {
    case 0:
        return TimeText(cue.Time);
    case 1:
        return AsciiText(cue);
    case 2:
        return HexText(cue);
    default:
        return {};
    }
}

void TMainForm::RefreshGrid() {
    UpdateStatusBar();
    // The grid renders every cell from the cue list when it paints; dropping the texts it keeps is
    // the same as writing every cell anew.
    Grid->RefreshAll();
}

void TMainForm::RefreshRow(int row) {
    for (int col = 0; col < Grid->ColCount(); ++col)
        RefreshCell(row, col);
}

void TMainForm::RefreshCell(int row, int col) {
    Grid->RefreshCell(col, row);
}

void TMainForm::GridAfterEdit(int /*ACol*/, int ARow) {
    RefreshRow(ARow);
}
