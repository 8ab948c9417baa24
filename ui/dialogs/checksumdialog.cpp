/*
 * Builds the dialog that asks for a checksum kind and the first byte it covers, with a live
 * preview from a function the caller supplies. SetRequest takes the starting request, a text
 * naming the lines and that function. Each change of either control runs ShowPreview again, which
 * passes Chosen() to the function. On OK the base dialog's accept calls ReadFields, which copies
 * Chosen() into the request that Request() returns.
 */
#include "checksumdialog.h"

#include "v24limits.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

#include <array>

namespace {

// This order is the order of the combo box items; each item carries its kind as int data, which
// SetRequest looks up and Chosen reads back.
constexpr std::array<checksum::Kind, 5> Kinds{checksum::Kind::Sum8, checksum::Kind::Xor8,
                                              checksum::Kind::Crc8, checksum::Kind::Crc16Modbus,
                                              checksum::Kind::Crc16CcittFalse};

} // namespace

QString TChecksumDialog::KindText(checksum::Kind kind) {
    switch (kind) {
    case checksum::Kind::Sum8:
        return QStringLiteral("Summe mod 256");
    case checksum::Kind::Xor8:
        return QStringLiteral("XOR aller Bytes");
    case checksum::Kind::Crc8:
        return QStringLiteral("CRC-8 (Polynom 0x07)");
    case checksum::Kind::Crc16Modbus:
        return QStringLiteral("CRC-16/MODBUS (niederwertiges Byte zuerst)");
    case checksum::Kind::Crc16CcittFalse:
        return QStringLiteral("CRC-16/CCITT-FALSE (höherwertiges Byte zuerst)");
    }
    // Reached only for a value outside the listed kinds, which then gets an empty text.
    return {};
}

TChecksumDialog::TChecksumDialog(QWidget* parent)
    : TToolDialog(QStringLiteral("Prüfsumme anhängen"), parent)
    , m_kind(new QComboBox(this))
    , m_from(new QSpinBox(this))
    , m_lines(new QLabel(this))
    , m_preview(new QLabel(this)) {
    setObjectName(QStringLiteral("ChecksumDialog"));
    m_kind->setObjectName(QStringLiteral("KindBox"));
    m_from->setObjectName(QStringLiteral("FromBox"));
    m_lines->setObjectName(QStringLiteral("LinesLabel"));
    m_preview->setObjectName(QStringLiteral("PreviewLabel"));
    for (const checksum::Kind kind : Kinds)
        m_kind->addItem(KindText(kind), static_cast<int>(kind));
    // Byte 1 is the first: the checksum over all bytes.
    m_from->setRange(1, v24limits::MaxCueBytes);
    // At the minimum, 1, the box shows this text instead of the number, since starting at byte 1
    // covers all bytes.
    m_from->setSpecialValueText(QStringLiteral("1 (alle Bytes)"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    m_preview->setMinimumWidth(320);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* kind = new QLabel(QStringLiteral("&Verfahren:"), this);
    auto* from = new QLabel(QStringLiteral("&ab Byte:"), this);
    kind->setBuddy(m_kind);
    from->setBuddy(m_from);
    Form()->addRow(m_lines);
    Form()->addRow(kind, m_kind);
    Form()->addRow(from, m_from);
    Form()->addRow(QStringLiteral("Aktuelle Zeile:"), m_preview);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &TChecksumDialog::ShowPreview);
    connect(m_from, &QSpinBox::valueChanged, this, &TChecksumDialog::ShowPreview);
}

void TChecksumDialog::SetRequest(const TChecksumRequest& request, const QString& linesText,
                                 TPreview preview) {
    m_request = request;
    m_previewOf = std::move(preview);
    m_lines->setText(linesText);
    {
        // Both controls are set with their signals blocked, so ShowPreview does not run halfway
        // with one control new and the other old; it runs once below.
        const QSignalBlocker kindQuiet(m_kind);
        const QSignalBlocker fromQuiet(m_from);
        // findData gives -1 for a kind not in the list, and that falls back to the first item,
        // Sum8.
        m_kind->setCurrentIndex(std::max(0, m_kind->findData(static_cast<int>(request.kind))));
        // The request counts from 0 and the box from 1: from 0 shows as 1 (all bytes) and from 4
        // as 5. QSpinBox clamps a value outside 1 to MaxCueBytes into that range.
        m_from->setValue(request.from + 1);
    }
    ShowPreview();
    m_kind->setFocus(Qt::OtherFocusReason);
}

TChecksumRequest TChecksumDialog::Chosen() const {
    return {static_cast<checksum::Kind>(m_kind->currentData().toInt()), m_from->value() - 1};
}

void TChecksumDialog::ShowPreview() {
    // Without a preview function the line stays empty.
    m_preview->setText(m_previewOf ? m_previewOf(Chosen()) : QString());
}

bool TChecksumDialog::ReadFields(QString& /*reason*/, QLineEdit*& /*field*/) {
    // Both fields hold only what they offer; what a line cannot take is refused when applied.
    m_request = Chosen();
    return true;
}
