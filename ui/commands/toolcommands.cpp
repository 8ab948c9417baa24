/*
 * Binds the tools over many cues (shifting and stretching times, going to a time, find and
 * replace, appending checksums) to actions registered on the controller, each enabled only while
 * the document has cues. Each command ends an open cell edit, asks through m_prompts and hands the
 * answer to the document as one change. m_prompts is the dialog-backed TDialogPrompts unless
 * SetPrompts replaced it. On a refusal the reason is shown and the same request is asked again
 * with what was typed. The last answers are kept as the next defaults, and the find form, made on
 * first use, calls back into FindAgain and ReplaceInLines.
 */
#include "toolcommands.h"

#include "centring.h"
#include "checksum.h"
#include "cuedocument.h"
#include "cuegrid.h"
#include "cuetext.h"
#include "documentprompts.h"
#include "findform.h"
#include "gototimedialog.h"
#include "maincontroller.h"
#include "timetools.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Answers each question with a modal dialog over the controller's window. Every Ask leaves request
// untouched on cancel and copies the dialog's answer only on acceptance.
class TDialogPrompts final : public TToolPrompts {
public:
    explicit TDialogPrompts(TMainController& controller)
        : m_controller(controller)
        , m_window(&controller.Window()) {}

    bool AskShift(TShiftRequest& request, bool hasSelected, bool hasCurrent) override {
        TShiftDialog dialog(m_window);
        dialog.SetRequest(request, hasSelected, hasCurrent);
        if (!Run(dialog))
            return false;
        request = dialog.Request();
        return true;
    }

    bool AskStretch(TStretchRequest& request, const TStretchDialog::TSpanOf& spanOf) override {
        TStretchDialog dialog(m_window);
        dialog.SetRequest(request, spanOf);
        if (!Run(dialog))
            return false;
        request = dialog.Request();
        return true;
    }

    bool AskGoToTime(std::int32_t& time) override {
        TGoToTimeDialog dialog(m_window);
        dialog.SetTime(time);
        if (!Run(dialog))
            return false;
        time = dialog.Time();
        return true;
    }

    bool AskChecksum(TChecksumRequest& request, const QString& linesText,
                     const TChecksumDialog::TPreview& preview) override {
        TChecksumDialog dialog(m_window);
        dialog.SetRequest(request, linesText, preview);
        if (!Run(dialog))
            return false;
        request = dialog.Request();
        return true;
    }

    // The window's own error box, through the prompts it uses.
    void ShowError(const QString& text) override {
        // Without window prompts on the controller the error is dropped.
        if (m_controller.Prompts() != nullptr)
            m_controller.Prompts()->ShowError(text);
    }
    void ShowInfo(const QString& text) override {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Hinweis"), text, QMessageBox::NoButton,
                        m_window);
        // One OK button is both default and escape button, so Enter and Escape both close the
        // note.
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
    }

private:
    bool Run(QDialog& dialog) {
        // The size is settled first so that centring on the owner uses the dialog's final size.
        dialog.adjustSize();
        dialogs::CentreOnOwner(&dialog, m_window);
        return dialog.exec() == QDialog::Accepted;
    }

    TMainController& m_controller;
    QWidget* m_window;
};

QString HexOf(const std::vector<std::uint8_t>& bytes) {
    return QString::fromStdString(cuetext::HexPairs(bytes.data(), bytes.size(), true, ' '));
}

} // namespace

TToolCommands::TToolCommands(TMainController& controller)
    : QObject(&controller)
    , m_controller(controller)
    , m_grid(controller.Grid())
    , m_dialogs(std::make_unique<TDialogPrompts>(controller))
    , m_prompts(m_dialogs.get()) {
    setObjectName(QStringLiteral("ToolCommands"));
    // The shared enabling test greys the actions out while there is no document or it has no cues.
    const auto cues = [this] { return HasCues(); };
    ShiftAction = m_controller.AddCommand(
        QStringLiteral("ShiftAction"), QStringLiteral("Zeiten verschieben"),
        {QKeySequence(Qt::CTRL | Qt::Key_T)}, [this] { ShiftTimes(); }, true, cues);
    StretchAction = m_controller.AddCommand(
        QStringLiteral("StretchAction"), QStringLiteral("Zeiten strecken"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, [this] { StretchTimes(); }, false, cues);
    GoToTimeAction = m_controller.AddCommand(
        QStringLiteral("GoToTimeAction"), QStringLiteral("Gehe zu Zeit"),
        {QKeySequence(Qt::CTRL | Qt::Key_G)}, [this] { GoToTime(); }, false, cues);
    FindAction = m_controller.AddCommand(
        QStringLiteral("FindAction"), QStringLiteral("Suchen"), {QKeySequence(Qt::CTRL | Qt::Key_F)},
        [this] { Find(); }, true, cues);
    FindNextAction = m_controller.AddCommand(
        QStringLiteral("FindNextAction"), QStringLiteral("Weitersuchen"), {QKeySequence(Qt::Key_F3)},
        [this] { FindAgain(cuetools::Direction::Forward); }, false, cues);
    FindPreviousAction = m_controller.AddCommand(
        QStringLiteral("FindPreviousAction"), QStringLiteral("Rückwärts suchen"),
        {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FindAgain(cuetools::Direction::Backward); }, false,
        cues);
    ReplaceAction = m_controller.AddCommand(
        QStringLiteral("ReplaceAction"), QStringLiteral("Ersetzen"), {QKeySequence(Qt::CTRL | Qt::Key_H)},
        [this] { Replace(); }, false, cues);
    ChecksumAction = m_controller.AddCommand(
        QStringLiteral("ChecksumAction"), QStringLiteral("Prüfsumme anhängen"), {},
        [this] { AppendChecksum(); }, true, [this] { return HasCues() && SelectedLines().second > 0; });
}

TToolCommands::~TToolCommands() = default;

void TToolCommands::SetPrompts(TToolPrompts* prompts) {
    // Null falls back to the owned dialog prompts, which live as long as this object.
    m_prompts = prompts != nullptr ? prompts : m_dialogs.get();
}

QList<QAction*> TToolCommands::Actions() const {
    return {ShiftAction,    StretchAction,      GoToTimeAction, FindAction,
            FindNextAction, FindPreviousAction, ReplaceAction,  ChecksumAction};
}

TFindForm* TToolCommands::FindForm() const {
    return m_findForm;
}

TCueDocument* TToolCommands::Document() const {
    return m_controller.Document();
}

bool TToolCommands::HasCues() const {
    return Document() != nullptr && Document()->Count() > 0;
}

std::pair<int, int> TToolCommands::SelectedLines() const {
    int first = 0;
    int count = 0;
    m_controller.SelectedLines(first, count);
    return {first, count};
}

int TToolCommands::CurrentLine() const {
    // Grid rows are one ahead of list indices, so row 3 is index 2. Row 0 and the spare row past
    // the last cue both give -1.
    const int index = m_grid.Row() - 1;
    return Document() != nullptr && index >= 0 && index < Document()->Count() ? index : -1;
}

cuetools::CueSet TToolCommands::SetOf(TToolScope scope) const {
    switch (scope) {
    case TToolScope::Selected: {
        const auto [first, count] = SelectedLines();
        std::vector<int> indices(static_cast<std::size_t>(count));
        // The range becomes consecutive indices: first 4 with count 3 gives {4, 5, 6}, and count 0
        // gives an empty set.
        std::iota(indices.begin(), indices.end(), first);
        return cuetools::CueSet::Of(std::move(indices));
    }
    case TToolScope::FromCurrent: {
        const int current = CurrentLine();
        if (current < 0)
            return cuetools::CueSet::Of({});
        // From the current line is chosen by time, not by row: the set is what InTimeRange finds
        // between the current cue's time and MaxTime.
        return cuetools::CueSet::InTimeRange(Document()->List(), Document()->Cue(current).Time,
                                             cuetools::MaxTime);
    }
    case TToolScope::All:
        break;
    }
    return cuetools::CueSet::All();
}

void TToolCommands::ShowRefusal(const cuetools::Status& status) {
    m_prompts->ShowError(QString::fromStdString(status.reason) +
                         QStringLiteral("\nEs wurde nichts geändert."));
}

void TToolCommands::GoToLine(int index, bool focusGrid) {
    if (!HasCues() || index < 0 || index >= Document()->Count())
        return;
    // The range is cleared before moving, so only the target line is selected afterwards.
    m_grid.ClearRange();
    m_grid.SetRow(index + 1);
    m_grid.scrollTo(m_grid.currentIndex());
    if (focusGrid) {
        // The window is activated as well, so the grid gets the keys even when another window such
        // as the find form was active.
        m_grid.window()->activateWindow();
        m_grid.setFocus();
    }
}

void TToolCommands::ShiftTimes() {
    m_grid.EndEdit();
    if (!HasCues())
        return;
    TCueDocument& document = *Document();
    const int selected = SelectedLines().second;
    const bool current = CurrentLine() >= 0;
    TShiftRequest request = m_shift;
    // More than one selected line gives Selected. Otherwise a current line gives FromCurrent, and
    // with neither the scope is All. A single selected line is thus treated as a start point, not
    // as a one-line set.
    request.scope = selected > 1 ? TToolScope::Selected : current ? TToolScope::FromCurrent : TToolScope::All;
    // A refusal asks again with what was typed, so that it can be corrected.
    while (m_prompts->AskShift(request, selected > 0, current)) {
        // Only the offset text is kept for next time; the scope is chosen afresh on each call.
        m_shift.offsetText = request.offsetText;
        // The set is rebuilt each round from the scope just answered.
        const cuetools::Status status = document.ShiftTimes(SetOf(request.scope), request.delta);
        if (status)
            return;
        ShowRefusal(status);
    }
}

void TToolCommands::StretchTimes() {
    m_grid.EndEdit();
    if (!HasCues())
        return;
    TCueDocument& document = *Document();
    TStretchRequest request = m_stretch;
    request.scope = SelectedLines().second > 1 ? TToolScope::Selected : TToolScope::All;
    // Lets the dialog show the first and last time of whatever scope it currently has chosen. It
    // captures the document by reference and reads it live, so it is only valid during this call.
    const TStretchDialog::TSpanOf spanOf = [this, &document](TToolScope scope) -> std::optional<TTimeSpan> {
        const std::optional<cuetools::TimeSpan> span = cuetools::TimesOf(document.List(), SetOf(scope));
        if (!span)
            return std::nullopt;
        return TTimeSpan{span->first, span->last};
    };
    while (m_prompts->AskStretch(request, spanOf)) {
        m_stretch.tempo = request.tempo;
        m_stretch.percent = request.percent;
        m_stretch.percentText = request.percentText;
        const cuetools::CueSet set = SetOf(request.scope);
        const std::optional<cuetools::TimeSpan> span = cuetools::TimesOf(document.List(), set);
        // An empty set ends the command without a message.
        if (!span)
            return;
        // Tempo mode derives the map from the first time and a percentage. Otherwise the span's
        // first and last times are mapped onto the typed new first and last times.
        const cuetools::TimeMap map =
            request.tempo ? cuetools::TempoMap(span->first, request.percent)
                          : cuetools::TimeMap{span->first, request.newFirst, span->last, request.newLast};
        const cuetools::Status status = document.StretchTimes(set, map);
        if (status)
            return;
        ShowRefusal(status);
    }
}

void TToolCommands::GoToTime() {
    m_grid.EndEdit();
    if (!HasCues())
        return;
    TCueDocument& document = *Document();
    const int current = CurrentLine();
    // The dialog starts at the current cue's time, or at 0 on the spare row.
    std::int32_t time = current >= 0 ? document.Cue(current).Time : 0;
    if (!m_prompts->AskGoToTime(time))
        return;
    // A negative index means no cue lies at or after the time. This is reported as a note and
    // leaves the grid where it was.
    const int index = cuetools::CueAtOrAfter(document.List(), time);
    if (index < 0) {
        m_prompts->ShowInfo(QStringLiteral("Keine Zeile hat die Zeit %1 oder eine spätere.")
                                .arg(QString::fromStdString(cuetext::FormatTime(time))));
        return;
    }
    GoToLine(index, true);
}

TFindForm* TToolCommands::OpenFindForm() {
    m_grid.EndEdit();
    // The form is made once and wired to FindAgain and ReplaceInLines. Being a QPointer, it turns
    // null if the form is destroyed, and the next call then makes and connects a new one.
    if (m_findForm == nullptr) {
        m_findForm = new TFindForm(&m_controller.Window());
        connect(m_findForm, &TFindForm::FindRequested, this, &TToolCommands::FindAgain);
        connect(m_findForm, &TFindForm::ReplaceRequested, this, &TToolCommands::ReplaceInLines);
    }
    return m_findForm;
}

void TToolCommands::Find() {
    OpenFindForm()->ShowFind();
}

void TToolCommands::Replace() {
    OpenFindForm()->ShowReplace(SelectedLines().second > 1);
}

void TToolCommands::FindAgain(cuetools::Direction direction) {
    if (!HasCues())
        return;
    if (m_findForm == nullptr || !m_findForm->HasPattern()) {
        Find(); // nothing to look for yet
        return;
    }
    const TCueDocument& document = *Document();
    m_grid.EndEdit();
    // Whether the find form is visible decides where messages go. When it is hidden, as with F3
    // alone, errors and notes also come up as boxes and the grid takes the focus.
    const bool shown = m_findForm->isVisible();
    std::vector<std::uint8_t> pattern;
    QString reason;
    if (!m_findForm->ReadPattern(pattern, reason)) {
        m_findForm->SetStatus(reason);
        if (!shown)
            m_prompts->ShowError(reason);
        return;
    }
    const bool forward = direction == cuetools::Direction::Forward;
    // From the current line on, the line itself last; from the spare row forward is from the start.
    const int from = std::clamp(m_grid.Row() - 1, -1, document.Count());
    const int found = cuetools::FindCue(document.List(), from, pattern, direction, true);
    if (found < 0) {
        const QString text = QStringLiteral("%1 kommt in keiner Zeile vor.").arg(m_findForm->PatternText());
        m_findForm->SetStatus(text);
        if (!shown)
            m_prompts->ShowInfo(text);
        return;
    }
    GoToLine(found, !shown);
    QString text = QStringLiteral("Gefunden in Zeile %1.").arg(found + 1);
    // A wrap is reported when the search started on a line and found a match at or before it going
    // forward, or at or after it going backward. For example, from index 5 forward, a find at 2
    // means it went round from the start.
    if (from >= 0 && from < document.Count() && (forward ? found <= from : found >= from))
        text += forward ? QStringLiteral(" Vom Anfang an weitergesucht.")
                        : QStringLiteral(" Vom Ende an weitergesucht.");
    m_findForm->SetStatus(text);
}

void TToolCommands::ReplaceInLines() {
    if (m_findForm == nullptr || !HasCues())
        return;
    TCueDocument& document = *Document();
    m_grid.EndEdit();
    std::vector<std::uint8_t> pattern;
    std::vector<std::uint8_t> replacement;
    QString reason;
    if (!m_findForm->ReadPattern(pattern, reason) || !m_findForm->ReadReplacement(replacement, reason)) {
        m_findForm->SetStatus(reason);
        return;
    }
    // The form's own choice sets the scope: the selected lines or all lines.
    const cuetools::CueSet set = SetOf(m_findForm->SelectedLines() ? TToolScope::Selected : TToolScope::All);
    int replaced = 0;
    // replaced receives the number of replaced places and is read only when the document accepted.
    const cuetools::Status status = document.ReplaceBytes(set, pattern, replacement, replaced);
    if (!status) {
        m_findForm->SetStatus(QStringLiteral("Nichts ersetzt."));
        ShowRefusal(status);
        return;
    }
    // The status wording distinguishes zero, one and several replaced places.
    if (replaced == 0)
        m_findForm->SetStatus(QStringLiteral("Nichts ersetzt: %1 kommt in keiner dieser Zeilen vor.")
                                  .arg(m_findForm->PatternText()));
    else if (replaced == 1)
        m_findForm->SetStatus(QStringLiteral("1 Stelle ersetzt."));
    else
        m_findForm->SetStatus(QStringLiteral("%1 Stellen ersetzt.").arg(replaced));
}

void TToolCommands::AppendChecksum() {
    m_grid.EndEdit();
    const auto [first, count] = SelectedLines();
    if (!HasCues() || count == 0)
        return;
    TCueDocument& document = *Document();
    const QString linesText = count == 1
                                  ? QStringLiteral("Für Zeile %1").arg(first + 1)
                                  : QStringLiteral("Für Zeilen %1 bis %2").arg(first + 1).arg(first + count);
    // The current line, or the first selected one when the current row is the spare row.
    const int shown = CurrentLine() >= 0 ? CurrentLine() : first;
    // The preview covers only the line shown. It computes that line's appendix for the request
    // being edited and shows it alone and after the cue's bytes. A refusal from the checksum code
    // becomes the preview text.
    const TChecksumDialog::TPreview preview = [&document, shown](const TChecksumRequest& request) {
        std::vector<std::uint8_t> appendix;
        const cuetools::Status status =
            checksum::CueAppendix(document.List(), shown, request.kind, request.from, appendix);
        if (!status)
            return QString::fromStdString(status.reason);
        const TV24Cue& cue = document.Cue(shown);
        // The buffer is sized to the cue's Length before GetBytes fills it.
        std::vector<std::uint8_t> bytes(cue.Length);
        cue.GetBytes(bytes.data(), cue.Length);
        bytes.insert(bytes.end(), appendix.begin(), appendix.end());
        return QStringLiteral("Zeile %1: Prüfsumme %2\n%3").arg(shown + 1).arg(HexOf(appendix), HexOf(bytes));
    };
    TChecksumRequest request = m_checksum;
    while (m_prompts->AskChecksum(request, linesText, preview)) {
        // Unlike shift and stretch, the whole request is kept as the next default.
        m_checksum = request;
        const cuetools::Status status =
            document.AppendChecksums(SetOf(TToolScope::Selected), request.kind, request.from);
        if (status)
            return;
        ShowRefusal(status);
    }
}
