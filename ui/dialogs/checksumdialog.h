#pragma once

#include "checksum.h"
#include "tooldialog.h"

#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QSpinBox;

// What "Prüfsumme anhängen" asks: the kind and the first byte it covers.
struct TChecksumRequest {
    checksum::Kind kind = checksum::Kind::Sum8;
    int from = 0; // list position of the first byte; 0: all bytes
};

// "Prüfsumme anhängen": the kind of checksum and the byte it starts from, with what it gives for the
// current line shown before anything is applied.
class TChecksumDialog : public TToolDialog {
    Q_OBJECT

public:
    // The preview line for a request: the current line's bytes with the checksum, or why it cannot
    // have one.
    using TPreview = std::function<QString(const TChecksumRequest& request)>;

    explicit TChecksumDialog(QWidget* parent = nullptr);

    // linesText says which lines get a checksum ("Zeilen 3 bis 7").
    void SetRequest(const TChecksumRequest& request, const QString& linesText, TPreview preview);
    [[nodiscard]] const TChecksumRequest& Request() const { return m_request; }

    [[nodiscard]] QComboBox* KindBox() const { return m_kind; }
    [[nodiscard]] QSpinBox* FromBox() const { return m_from; }
    [[nodiscard]] QLabel* LinesLabel() const { return m_lines; }
    [[nodiscard]] QLabel* PreviewLabel() const { return m_preview; }

    // The kinds in the order of the list, and the text of each.
    static QString KindText(checksum::Kind kind);

protected:
    bool ReadFields(QString& reason, QLineEdit*& field) override;

private:
    [[nodiscard]] TChecksumRequest Chosen() const;
    void ShowPreview();

    QComboBox* m_kind;
    QSpinBox* m_from;
    QLabel* m_lines;
    QLabel* m_preview;
    TPreview m_previewOf;
    TChecksumRequest m_request;
};
