/*
 * Runs the editing tools on the cue list: shifting and stretching times, going to a time, finding
 * and replacing bytes, and appending checksums. Each command first ends any open cell edit and
 * reads its lines from the grid as list indices. It then asks for its settings through a
 * TToolPrompts and hands the work to the document, which answers with a status. A refused change
 * shows its reason and asks again with what was typed. MakeDialogPrompts supplies prompts backed
 * by dialogs; the find window is made on first use and sends its requests back here.
 */
#include "toolcommands.h"

#include "centring.h"
#include "checksum.h"
#include "cuedocument.h"
#include "cuegrid.h"
#include "cuetext.h"
#include "findform.h"
#include "gototimedialog.h"
#include "timetools.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Answers each prompt with a modal dialog centred on the window. An Ask method writes the dialog's
// result back into its argument only when the dialog is accepted, so a cancel leaves the caller's
// request as it was.
class TDialogPrompts final : public TToolPrompts {
public:
    explicit TDialogPrompts(QWidget* window)
        : m_window(window) {}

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

    void ShowError(const QString& text) override {
        Box(QMessageBox::Critical, QStringLiteral("Fehler"), text);
    }
    void ShowInfo(const QString& text) override {
        Box(QMessageBox::Information, QStringLiteral("Hinweis"), text);
    }

private:
    // Sizes the dialog to its contents before centring, so the centring uses its final size.
    bool Run(QDialog& dialog) {
        dialog.adjustSize();
        dialogs::CentreOnOwner(&dialog, m_window);
        return dialog.exec() == QDialog::Accepted;
    }

    // A box with a single OK button, which both Enter and Escape press.
    void Box(QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::NoButton, m_window);
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
    }

    QWidget* m_window;
};

// The bytes as hex pairs separated by spaces, for the checksum preview.
QString HexOf(const std::vector<std::uint8_t>& bytes) {
    return QString::fromStdString(cuetext::HexPairs(bytes.data(), bytes.size(), true, ' '));
}

} // namespace

std::unique_ptr<TToolPrompts> MakeDialogPrompts(QWidget* window) {
    return std::make_unique<TDialogPrompts>(window);
}

TToolCommands::TToolCommands(TCueDocument& document, TCueGrid& grid, QWidget* window, TToolPrompts& prompts)
    : QObject(window)
    , m_document(document)
    , m_grid(grid)
    , m_window(window)
    , m_prompts(prompts) {
    // Each action is added to the window, so its shortcut works while that window is active. Its
    // object name tells the actions apart.
    auto make = [this](const QString& text, const QKeySequence& key, const char* name) {
        auto* action = new QAction(text, m_window);
        action->setShortcut(key);
        action->setShortcutVisibleInContextMenu(true);
        action->setObjectName(QString::fromLatin1(name));
        m_window->addAction(action);
        return action;
    };
    ShiftAction =
        make(QStringLiteral("Zeiten verschieben"), QKeySequence(Qt::CTRL | Qt::Key_T), "ShiftAction");
    StretchAction = make(QStringLiteral("Zeiten strecken"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
                         "StretchAction");
    GoToTimeAction =
        make(QStringLiteral("Gehe zu Zeit"), QKeySequence(Qt::CTRL | Qt::Key_G), "GoToTimeAction");
    FindAction = make(QStringLiteral("Suchen"), QKeySequence(Qt::CTRL | Qt::Key_F), "FindAction");
    ReplaceAction = make(QStringLiteral("Ersetzen"), QKeySequence(Qt::CTRL | Qt::Key_H), "ReplaceAction");
    FindNextAction = make(QStringLiteral("Weitersuchen"), QKeySequence(Qt::Key_F3), "FindNextAction");
    FindPreviousAction =
        make(QStringLiteral("Rückwärts suchen"), QKeySequence(Qt::SHIFT | Qt::Key_F3), "FindPreviousAction");
    ChecksumAction = make(QStringLiteral("Prüfsumme anhängen"), QKeySequence(), "ChecksumAction");
    connect(ShiftAction, &QAction::triggered, this, &TToolCommands::ShiftTimes);
    connect(StretchAction, &QAction::triggered, this, &TToolCommands::StretchTimes);
    connect(GoToTimeAction, &QAction::triggered, this, &TToolCommands::GoToTime);
    connect(FindAction, &QAction::triggered, this, &TToolCommands::Find);
    connect(ReplaceAction, &QAction::triggered, this, &TToolCommands::Replace);
    connect(FindNextAction, &QAction::triggered, this, [this] { FindAgain(cuetools::Direction::Forward); });
    connect(FindPreviousAction, &QAction::triggered, this,
            [this] { FindAgain(cuetools::Direction::Backward); });
    connect(ChecksumAction, &QAction::triggered, this, &TToolCommands::AppendChecksum);
    // Any change or reset of the list checks again which commands may run.
    connect(&m_document, &TCueDocument::ListChanged, this, &TToolCommands::UpdateActions);
    connect(&m_document, &TCueDocument::ListReset, this, &TToolCommands::UpdateActions);
    UpdateActions();
}

TToolCommands::~TToolCommands() = default;

QList<QAction*> TToolCommands::Actions() const {
    return {ShiftAction,   StretchAction,  GoToTimeAction,     FindAction,
            ReplaceAction, FindNextAction, FindPreviousAction, ChecksumAction};
}

// Every command needs at least one cue. Appending a checksum also needs a selected line inside the
// list, so a grid resting on the spare row disables it.
void TToolCommands::UpdateActions() {
    const bool cues = m_document.Count() > 0;
    for (QAction* action : Actions())
        action->setEnabled(cues);
    ChecksumAction->setEnabled(cues && SelectedLines().second > 0);
}

std::pair<int, int> TToolCommands::SelectedLines() const {
    // The range of lines within the list, else the current line; none on the spare row.
    int from = m_grid.Row() - 1;
    int to = from;
    if (m_grid.HasRange()) {
        from = m_grid.RangeFirst() - 1;
        to = m_grid.RangeLast() - 1;
    }
    // Clips to the list and returns the first index and a count. Rows 3 to 7 selected in a list of
    // 5 cues give indices 2 to 4, so {2, 3}. The spare row alone gives from = Count and to = Count
    // - 1, hence {0, 0}.
    from = std::max(from, 0);
    to = std::min(to, m_document.Count() - 1);
    if (from > to)
        return {0, 0};
    return {from, to - from + 1};
}

// -1 when the grid's row holds no cue, as on the spare row.
int TToolCommands::CurrentLine() const {
    const int index = m_grid.Row() - 1;
    return index >= 0 && index < m_document.Count() ? index : -1;
}

cuetools::CueSet TToolCommands::SetOf(TToolScope scope) const {
    // FromCurrent takes the cues timed from the current cue's time up to MaxTime, not the lines
    // below it. With no current cue it is the empty set.
    switch (scope) {
    case TToolScope::Selected: {
        const auto [first, count] = SelectedLines();
        std::vector<int> indices(static_cast<std::size_t>(count));
        std::iota(indices.begin(), indices.end(), first);
        return cuetools::CueSet::Of(std::move(indices));
    }
    case TToolScope::FromCurrent: {
        const int current = CurrentLine();
        if (current < 0)
            return cuetools::CueSet::Of({});
        return cuetools::CueSet::InTimeRange(m_document.List(), m_document.Cue(current).Time,
                                             cuetools::MaxTime);
    }
    // All, and any scope not handled above, means the whole list.
    case TToolScope::All:
        break;
    }
    return cuetools::CueSet::All();
}

// The document's reason, followed by the note that nothing was changed.
void TToolCommands::ShowRefusal(const cuetools::Status& status) {
    m_prompts.ShowError(QString::fromStdString(status.reason) +
                        QStringLiteral("\nEs wurde nichts geändert."));
}

// An index outside the list is ignored. The range is cleared first so the line reached is the only
// one marked. Callers pass false for focusGrid to leave the focus in a visible find window.
void TToolCommands::GoToLine(int index, bool focusGrid) {
    if (index < 0 || index >= m_document.Count())
        return;
    m_grid.ClearRange();
    m_grid.SetRow(index + 1);
    m_grid.scrollTo(m_grid.currentIndex());
    if (focusGrid) {
        m_grid.window()->activateWindow();
        m_grid.setFocus();
    }
}

void TToolCommands::ShiftTimes() {
    m_grid.EndEdit();
    if (m_document.Count() == 0)
        return;
    const int selected = SelectedLines().second;
    const bool current = CurrentLine() >= 0;
    TShiftRequest request = m_shift;
    // The proposed scope follows the grid. More than one selected line shifts the selection;
    // otherwise a current cue shifts everything from its time on; otherwise all cues are shifted.
    request.scope = selected > 1 ? TToolScope::Selected : current ? TToolScope::FromCurrent : TToolScope::All;
    // A refusal asks again with what was typed, so that it can be corrected.
    while (m_prompts.AskShift(request, selected > 0, current)) {
        // Only the typed offset is remembered for the next call. The scope is chosen afresh each
        // time.
        m_shift.offsetText = request.offsetText;
        const cuetools::Status status = m_document.ShiftTimes(SetOf(request.scope), request.delta);
        if (status)
            return;
        ShowRefusal(status);
    }
}

void TToolCommands::StretchTimes() {
    m_grid.EndEdit();
    if (m_document.Count() == 0)
        return;
    TStretchRequest request = m_stretch;
    request.scope = SelectedLines().second > 1 ? TToolScope::Selected : TToolScope::All;
    // Lets the dialog show the first and last time of whichever scope it has chosen, worked out
    // from the current list. It gives nullopt when that scope has no cue.
    const TStretchDialog::TSpanOf spanOf = [this](TToolScope scope) -> std::optional<TTimeSpan> {
        const std::optional<cuetools::TimeSpan> span = cuetools::TimesOf(m_document.List(), SetOf(scope));
        if (!span)
            return std::nullopt;
        return TTimeSpan{span->first, span->last};
    };
    while (m_prompts.AskStretch(request, spanOf)) {
        // Tempo mode and the percentage are remembered. The new first and last times are not kept.
        m_stretch.tempo = request.tempo;
        m_stretch.percent = request.percent;
        m_stretch.percentText = request.percentText;
        const cuetools::CueSet set = SetOf(request.scope);
        // The span is measured again for the scope the dialog returned, which may differ from the
        // one proposed. A scope without cues ends the command with no change.
        const std::optional<cuetools::TimeSpan> span = cuetools::TimesOf(m_document.List(), set);
        if (!span)
            return;
        // Tempo mode builds the map from the span's first time and the percentage. Otherwise the
        // span's first and last times map onto the typed new first and last times.
        const cuetools::TimeMap map =
            request.tempo ? cuetools::TempoMap(span->first, request.percent)
                          : cuetools::TimeMap{span->first, request.newFirst, span->last, request.newLast};
        const cuetools::Status status = m_document.StretchTimes(set, map);
        if (status)
            return;
        ShowRefusal(status);
    }
}

void TToolCommands::GoToTime() {
    m_grid.EndEdit();
    if (m_document.Count() == 0)
        return;
    const int current = CurrentLine();
    // The dialog starts at the current cue's time, or at 0 when the grid rests on no cue.
    std::int32_t time = current >= 0 ? m_document.Cue(current).Time : 0;
    if (!m_prompts.AskGoToTime(time))
        return;
    const int index = cuetools::CueAtOrAfter(m_document.List(), time);
    // A negative index means no cue has that time or a later one. This is reported, and the grid
    // does not move.
    if (index < 0) {
        m_prompts.ShowInfo(QStringLiteral("Keine Zeile hat die Zeit %1 oder eine spätere.")
                               .arg(QString::fromStdString(cuetext::FormatTime(time))));
        return;
    }
    GoToLine(index, true);
}

// The find window is created once as a child of the window and then reused. Its find and replace
// requests come back to FindAgain and ReplaceInLines.
TFindForm* TToolCommands::OpenFindForm() {
    m_grid.EndEdit();
    if (m_findForm == nullptr) {
        m_findForm = new TFindForm(m_window);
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
    if (m_findForm == nullptr || !m_findForm->HasPattern()) {
        Find(); // nothing to look for yet
        return;
    }
    m_grid.EndEdit();
    // Whether the find window is open decides where results go. When it is hidden, as after F3
    // with it closed, errors and misses also appear in message boxes and a hit focuses the grid.
    // When it is open, only its status line reports.
    const bool shown = m_findForm->isVisible();
    std::vector<std::uint8_t> pattern;
    QString reason;
    if (!m_findForm->ReadPattern(pattern, reason)) {
        m_findForm->SetStatus(reason);
        if (!shown)
            m_prompts.ShowError(reason);
        return;
    }
    const bool forward = direction == cuetools::Direction::Forward;
    // From the current line on, the line itself last; from the spare row forward is from the start.
    const int from = std::clamp(m_grid.Row() - 1, -1, m_document.Count());
    const int found = cuetools::FindCue(m_document.List(), from, pattern, direction, true);
    if (found < 0) {
        const QString text = QStringLiteral("%1 kommt in keiner Zeile vor.").arg(m_findForm->PatternText());
        m_findForm->SetStatus(text);
        if (!shown)
            m_prompts.ShowInfo(text);
        return;
    }
    GoToLine(found, !shown);
    QString text = QStringLiteral("Gefunden in Zeile %1.").arg(found + 1);
    // Adds the wrap note. Searching forward, a hit at or before the start means the search passed
    // the end; searching backward, a hit at or after it means it passed the beginning. From index
    // 7 forward, a hit at 2 adds the note. A start of -1 or Count never does.
    if (from >= 0 && from < m_document.Count() && (forward ? found <= from : found >= from))
        text += forward ? QStringLiteral(" Vom Anfang an weitergesucht.")
                        : QStringLiteral(" Vom Ende an weitergesucht.");
    m_findForm->SetStatus(text);
}

void TToolCommands::ReplaceInLines() {
    if (m_findForm == nullptr)
        return;
    m_grid.EndEdit();
    std::vector<std::uint8_t> pattern;
    std::vector<std::uint8_t> replacement;
    QString reason;
    // A pattern or replacement that cannot be read puts its reason on the status line, and nothing
    // is replaced.
    if (!m_findForm->ReadPattern(pattern, reason) || !m_findForm->ReadReplacement(replacement, reason)) {
        m_findForm->SetStatus(reason);
        return;
    }
    // The scope is the find window's choice: the grid's selected lines or the whole list.
    const cuetools::CueSet set = SetOf(m_findForm->SelectedLines() ? TToolScope::Selected : TToolScope::All);
    int replaced = 0;
    // replaced receives the number of places changed. A refusal is reported both on the status
    // line and in a box.
    const cuetools::Status status = m_document.ReplaceBytes(set, pattern, replacement, replaced);
    if (!status) {
        m_findForm->SetStatus(QStringLiteral("Nichts ersetzt."));
        ShowRefusal(status);
        return;
    }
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
    // Runs only with at least one line inside the list selected.
    const auto [first, count] = SelectedLines();
    if (count == 0)
        return;
    // The label counts lines from 1. First 4 with count 3 gives "Für Zeilen 5 bis 7".
    const QString linesText = count == 1
                                  ? QStringLiteral("Für Zeile %1").arg(first + 1)
                                  : QStringLiteral("Für Zeilen %1 bis %2").arg(first + 1).arg(first + count);
    // The current line, or the first selected one when the current row is the spare row.
    const int shown = CurrentLine() >= 0 ? CurrentLine() : first;
    // The preview covers one cue only. It computes the appendix for the shown cue with the
    // dialog's current kind and start, then shows the appendix and the cue's bytes with it
    // appended. A failing status shows its reason instead.
    const TChecksumDialog::TPreview preview = [this, shown](const TChecksumRequest& request) {
        std::vector<std::uint8_t> appendix;
        const cuetools::Status status =
            checksum::CueAppendix(m_document.List(), shown, request.kind, request.from, appendix);
        if (!status)
            return QString::fromStdString(status.reason);
        const TV24Cue& cue = m_document.Cue(shown);
        std::vector<std::uint8_t> bytes(cue.Length);
        cue.GetBytes(bytes.data(), cue.Length);
        bytes.insert(bytes.end(), appendix.begin(), appendix.end());
        return QStringLiteral("Zeile %1: Prüfsumme %2\n%3").arg(shown + 1).arg(HexOf(appendix), HexOf(bytes));
    };
    TChecksumRequest request = m_checksum;
    while (m_prompts.AskChecksum(request, linesText, preview)) {
        // The whole request is remembered before the append, so it is kept even when the document
        // refuses.
        m_checksum = request;
        const cuetools::Status status =
            m_document.AppendChecksums(SetOf(TToolScope::Selected), request.kind, request.from);
        if (status)
            return;
        ShowRefusal(status);
    }
}
