// The grid's in-place editor: masks, starting texts, and storing an ended edit in the cue.
#include "mainform.h"

#include "cuegrid.h"
#include "editparsing.h"

#include <algorithm>
#include <vector>

namespace {

// Classic mask notation: '0' a digit, 'a' a letter or digit, anything else a literal.
const QString TimeMask = QStringLiteral("00:00:00.00");
const QString HexMask = QStringLiteral("aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa");

} // namespace

void TMainForm::GridGetEditMask(int ACol, int /*ARow*/, QString& Value) {
    if (ACol == 0)
        Value = TimeMask;
    else if (ACol == 2)
        Value = HexMask;
}

void TMainForm::GridGetEditText(int ACol, int ARow, QString& Value) {
    if (!CueList)
        return;
    const TV24Cue* cue = ARow < 1 || ARow > CueList->Count() ? nullptr : &CueList->GetCue(ARow - 1);
    switch (ACol) {
    case 0:
        Value = cue != nullptr ? TimeText(cue->Time) : QStringLiteral("00:00:00.00");
        break;
    case 1:
        Value = cue != nullptr ? AsciiText(*cue) : QString();
        break;
    case 2:
        Value = cue != nullptr ? HexText(*cue) : QString();
        break;
    default:
        break;
    }
}

void TMainForm::GridSetEditText(int ACol, int ARow, const QString& Value) {
    if (!CueList)
        return;
    // Fixed before anything changes: appending moves the spare row down.
    const int index = ARow - 1;
    const bool spare = index == CueList->Count();

    // Appends in the spare row, marks the change and gives the cue that takes the text.
    auto target = [&]() -> TV24Cue& {
        if (spare)
            AppendCue();
        SetModified(true);
        return CueList->GetCue(index);
    };
    auto storeBytes = [&](const std::vector<std::uint8_t>& bytes) {
        // The mask already lets no more through; the cap keeps Length and the byte index in range
        // whatever text arrives.
        const int n = std::min(static_cast<int>(bytes.size()), editparsing::MaxEditBytes);
        TV24Cue& cue = target();
        cue.Length = static_cast<std::uint8_t>(n);
        for (int k = 0; k < n; ++k)
            cue.SetByte(static_cast<std::uint8_t>(k), bytes[static_cast<std::size_t>(k)]);
    };

    switch (ACol) {
    case 0:
        if (const auto time = editparsing::ParseTimeText(Value))
            target().Time = *time;
        break;
    case 1: {
        // A character the column cannot show stands for the byte the cue had at its position.
        std::vector<std::uint8_t> oldBytes;
        if (!spare) {
            const TV24Cue& cue = CueList->GetCue(index);
            oldBytes.resize(cue.Length);
            for (int k = 0; k < cue.Length; ++k)
                oldBytes[static_cast<std::size_t>(k)] = cue.GetByte(static_cast<std::uint8_t>(k));
        }
        storeBytes(editparsing::ParseAsciiText(Value, oldBytes));
        break;
    }
    case 2:
        storeBytes(editparsing::ParseHexText(Value));
        break;
    default:
        break;
    }
    // A text of another shape on the spare row appended nothing: the list's index error follows here.
    DropIfEmpty(index);
}

void TMainForm::AppendCue() {
    CueList->AddNew();
    Grid->SetRowCount(Grid->RowCount() + 1);
    RefreshRow(Grid->RowCount() - 1);
    UpdateStatusBar();
}

void TMainForm::DropIfEmpty(int index) {
    const TV24Cue& cue = CueList->GetCue(index);
    // Flag and AuxByte do not count: a cue without time and data sends nothing.
    if (cue.Time != 0 || cue.Length != 0)
        return;
    CueList->Delete(index);
    Grid->SetRowCount(Grid->RowCount() - 1);
    RefreshGrid();
    SetModified(true);
}
