// The grid's in-place editor: masks, starting texts, and storing an ended edit in the cue.
#include "maincontroller.h"

#include "cuedocument.h"
#include "cuetablemodel.h"

#include "cuegrid.h"
#include "editparsing.h"

#include <optional>
#include <vector>

namespace {

// Classic mask notation: '0' a digit, 'a' a letter or digit, anything else a literal.
const QString TimeMask = QStringLiteral("00:00:00.00");
const QString HexMask = QStringLiteral("aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa");

} // namespace

void TMainController::EditMask(int ACol, int /*ARow*/, QString& Value) const {
    if (ACol == 0)
        Value = TimeMask;
    else if (ACol == 2)
        Value = HexMask;
}

void TMainController::EditText(int ACol, int ARow, QString& Value) const {
    if (m_document == nullptr)
        return;
    const TV24Cue* cue = ARow < 1 || ARow > m_document->Count() ? nullptr : &m_document->Cue(ARow - 1);
    switch (ACol) {
    case 0:
        Value = cue != nullptr ? TCueTableModel::TimeText(cue->Time) : QStringLiteral("00:00:00.00");
        break;
    case 1:
        Value = cue != nullptr ? TCueTableModel::AsciiText(*cue) : QString();
        break;
    case 2:
        Value = cue != nullptr ? TCueTableModel::HexText(*cue) : QString();
        break;
    default:
        break;
    }
}

void TMainController::SetEditText(int ACol, int ARow, const QString& Value) {
    if (m_document == nullptr)
        return;
    // The document appends in the spare row, stores, drops a cue left empty and marks the change, all
    // as one step; a text of another shape stores nothing, and only the drop is asked for.
    const int index = ARow - 1;
    const int count = m_document->Count();
    const bool spare = index == count;
    auto storeBytes = [&](std::vector<std::uint8_t> bytes) {
        // The mask already lets no more through; the cap keeps to it whatever text arrives.
        if (bytes.size() > std::size_t{editparsing::MaxEditBytes})
            bytes.resize(std::size_t{editparsing::MaxEditBytes});
        m_document->StoreData(index, bytes);
    };

    std::optional<std::int32_t> time;
    switch (ACol) {
    case 0:
        time = editparsing::ParseTimeText(Value);
        if (time)
            m_document->StoreTime(index, *time);
        else
            DropIfEmpty(index); // on the spare row nothing was appended: the list's index error
        break;
    case 1: {
        // A character the column cannot show stands for the byte the cue had at its position.
        std::vector<std::uint8_t> oldBytes;
        if (!spare && index >= 0 && index < count) {
            const TV24Cue& cue = m_document->Cue(index);
            oldBytes.resize(cue.Length);
            if (!oldBytes.empty())
                cue.GetBytes(oldBytes.data(), cue.Length);
        }
        storeBytes(editparsing::ParseAsciiText(Value, oldBytes));
        break;
    }
    case 2:
        storeBytes(editparsing::ParseHexText(Value));
        break;
    default:
        DropIfEmpty(index);
        break;
    }
}

void TMainController::AppendCue() {
    if (m_document != nullptr)
        m_document->AppendCue();
}

void TMainController::DropIfEmpty(int index) {
    if (m_document != nullptr)
        m_document->DropIfEmpty(index);
}
