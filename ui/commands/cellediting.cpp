// The grid's in-place editor: masks, starting texts, and storing an ended edit in the cue.
#include "maincontroller.h"

#include "cuedocument.h"
#include "cuetablemodel.h"

#include "cuegrid.h"
#include "editparsing.h"
#include "v24limits.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Classic mask notation: '0' a digit, 'a' a letter or digit, anything else a literal.
const QString TimeMask = QStringLiteral("00:00:00.00");

// One pair of letter-or-digit positions per byte the mask has room for, separated by blanks.
QString MakeHexMask() {
    QString mask;
    for (int k = 0; k < v24limits::MaskBytes; ++k)
        mask += k == 0 ? QStringLiteral("aa") : QStringLiteral(" aa");
    return mask;
}

const QString HexMask = MakeHexMask();

// A cue longer than the HEX mask is edited in a plain editor that shows all its bytes, so that an
// edit never cuts what it did not show; it then takes as many bytes as a file record holds. Others
// keep to what the mask has room for.
int EditLimit(const TV24Cue* cue) {
    return cue != nullptr && cue->Length > v24limits::MaskBytes ? v24limits::MaxCueBytes
                                                                : v24limits::MaskBytes;
}

std::vector<std::uint8_t> BytesOf(const TV24Cue& cue) {
    std::vector<std::uint8_t> bytes(cue.Length);
    if (!bytes.empty())
        cue.GetBytes(bytes.data(), cue.Length);
    return bytes;
}

} // namespace

void TMainController::GridGetEditMask(int ACol, int ARow, QString& Value) const {
    if (ACol == 0) {
        Value = TimeMask;
    } else if (ACol == 2) {
        const bool cueRow = m_document != nullptr && ARow >= 1 && ARow <= m_document->Count();
        const TV24Cue* cue = cueRow ? &m_document->Cue(ARow - 1) : nullptr;
        Value = EditLimit(cue) > v24limits::MaskBytes ? QString() : HexMask;
    }
}

void TMainController::GridGetEditText(int ACol, int ARow, QString& Value) const {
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

void TMainController::GridSetEditText(int ACol, int ARow, const QString& Value) {
    if (m_document == nullptr)
        return;
    // The document appends in the spare row, stores, drops a cue left empty and marks the change, all
    // as one step; a text of another shape stores nothing, and only the drop is asked for.
    const int index = ARow - 1;
    const int count = m_document->Count();
    const bool spare = index == count;
    const TV24Cue* cue = index >= 0 && index < count ? &m_document->Cue(index) : nullptr;
    // An edit that leaves the cue as it was (Escape, Enter without typing, a click in and away) stores
    // nothing and marks nothing: only the drop of an empty cue is asked for, as for any ended edit.
    const auto unchanged = [&] {
        if (!spare)
            DropIfEmpty(index);
    };
    const auto storeBytes = [&](std::vector<std::uint8_t> bytes) {
        // The mask already lets no more through; the cap keeps to it whatever text arrives.
        bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(EditLimit(cue))));
        if (bytes == (cue != nullptr ? BytesOf(*cue) : std::vector<std::uint8_t>{}))
            unchanged();
        else
            m_document->StoreData(index, bytes);
    };

    switch (ACol) {
    case 0:
        if (const std::optional<std::int32_t> time = editparsing::ParseTimeText(Value); !time)
            DropIfEmpty(index); // on the spare row nothing was appended: the list's index error
        else if (*time == (cue != nullptr ? cue->Time : 0))
            unchanged();
        else
            m_document->StoreTime(index, *time);
        break;
    case 1:
        // A character the column cannot show stands for the byte the cue had at its position.
        storeBytes(editparsing::ParseAsciiText(
            Value, cue != nullptr ? BytesOf(*cue) : std::vector<std::uint8_t>{}, EditLimit(cue)));
        break;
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
