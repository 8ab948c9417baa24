#include "cuedocument.h"

#include "bytetools.h"
#include "v24format.h"
#include "v24limits.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

bool IsEmptyCue(const TV24Cue& cue) {
    // Flag and AuxByte do not count: a cue without time and data sends nothing.
    return cue.Time == 0 && cue.Length == 0;
}

std::size_t CueBytes(const TV24Cue& cue) {
    // A cue with a byte set beyond its inline part carries the rest of its 256 positions on the heap.
    std::size_t bytes = sizeof(TV24Cue);
    for (int k = TV24Cue::InlineSize; k < TV24Cue::DataSize; k += 16)
        if (cue.GetByte(static_cast<std::uint8_t>(k)) != 0) {
            bytes += TV24Cue::DataSize - TV24Cue::InlineSize;
            break;
        }
    return bytes;
}

} // namespace

TCueDocument::TCueDocument(QObject* parent)
    : QObject(parent) {}

TCueDocument::~TCueDocument() {
    FinishDisposal();
}

void TCueDocument::FinishDisposal() {
    if (m_disposal.joinable())
        m_disposal.join();
}

void TCueDocument::SetModified(bool value) {
    if (!value)
        m_saved = m_done;
    if (value == m_modified)
        return;
    m_modified = value;
    Q_EMIT ModifiedChanged(m_modified);
}

void TCueDocument::SetFileName(const QString& name) {
    if (name == m_fileName)
        return;
    m_fileName = name;
    Q_EMIT FileNameChanged(m_fileName);
}

// ---- ended cell edits ----

void TCueDocument::StoreTime(int index, std::int32_t time) {
    TV24Cue cue = index == Count() ? TV24Cue() : Cue(index);
    cue.Time = time;
    StoreEdit(index, std::move(cue));
}

void TCueDocument::StoreData(int index, std::span<const std::uint8_t> bytes) {
    TV24Cue cue = index == Count() ? TV24Cue() : Cue(index);
    // No more than a file record takes, so that every edited cue can be saved.
    const int n = std::min(static_cast<int>(bytes.size()), v24limits::MaxCueBytes);
    cue.Length = static_cast<std::uint8_t>(n);
    for (int k = 0; k < n; ++k)
        cue.SetByte(static_cast<std::uint8_t>(k), bytes[static_cast<std::size_t>(k)]);
    StoreEdit(index, std::move(cue));
}

void TCueDocument::StoreEdit(int index, TV24Cue cue) {
    const bool spare = index == Count();
    if (!spare)
        (void)Cue(index); // the list's index error, before anything changes
    // Stored and dropped in one go: the step replaces what the list holds at index (nothing in the
    // spare row) with the edited cue, or with nothing when the edit left it empty.
    std::vector<TV24Cue> after;
    if (!IsEmptyCue(cue))
        after.push_back(std::move(cue));
    TStep step;
    step.index = index;
    step.inList = spare ? 0 : 1;
    step.cues = std::move(after);
    Apply(step);
    Push(std::move(step));
    SetModified(true);
}

void TCueDocument::AppendCue() {
    TStep step;
    step.index = Count();
    step.cues.emplace_back();
    Apply(step);
    Push(std::move(step));
}

void TCueDocument::DropIfEmpty(int index) {
    if (!IsEmptyCue(Cue(index)))
        return;
    TStep step;
    step.index = index;
    step.inList = 1;
    Apply(step);
    Push(std::move(step));
    SetModified(true);
}

// ---- line commands ----

void TCueDocument::InsertCues(int index, std::vector<TV24Cue> cues) {
    if (index < 0 || index > Count() || cues.empty())
        return;
    TStep step;
    step.index = index;
    step.cues = std::move(cues);
    Apply(step);
    Push(std::move(step));
    SetModified(true);
}

std::int32_t TCueDocument::InsertCue(int index) {
    const int count = Count();
    if (index < 0 || index > count)
        return -1;
    // The mean of the neighbours in list order, sorted or not; wide enough that no sum overflows.
    std::int64_t time = 0;
    if (count == 0)
        time = 100;
    else if (index == count)
        time = std::int64_t{Cue(count - 1).Time} + 100;
    else if (index == 0)
        time = Cue(0).Time / 2;
    else
        time = (std::int64_t{Cue(index).Time} + Cue(index - 1).Time) / 2;
    // A new line never goes past what a file record holds, so saving never refuses it.
    time = std::min<std::int64_t>(time, v24limits::LastTime);
    if (time == 0)
        time = 1; // a new line is never an empty cue
    std::vector<TV24Cue> cues(1);
    cues.front().Time = static_cast<std::int32_t>(time);
    InsertCues(index, std::move(cues));
    return static_cast<std::int32_t>(time);
}

void TCueDocument::DeleteCues(int first, int count) {
    if (count <= 0 || first < 0 || first >= Count() || count > Count() - first)
        return;
    TStep step;
    step.index = first;
    step.inList = count;
    Apply(step);
    Push(std::move(step));
    SetModified(true);
}

void TCueDocument::ApplySort(bool markModified) {
    TStep step;
    step.kind = TStep::TKind::Order;
    if (!m_list.IsSorted()) {
        std::vector<std::int32_t> times;
        times.reserve(static_cast<std::size_t>(Count()));
        for (const TV24Cue& cue : m_list)
            times.push_back(cue.Time);
        // The order the list's own sort gives; kept so that undo can put every cue back.
        step.order = SortedPositions(times);
        step.sorted = false;
        Apply(step);
    }
    // Saving records only a sort that moved something; the command is a step in any case.
    if (markModified || !step.order.empty())
        Push(std::move(step));
    if (markModified)
        SetModified(true);
}

void TCueDocument::Sort() {
    ApplySort(true);
}

void TCueDocument::SetSettings(std::uint8_t settings) {
    TStep step;
    step.kind = TStep::TKind::Settings;
    step.settings = settings;
    Apply(step);
    Push(std::move(step));
}

// ---- tools over many cues ----

cuetools::Status TCueDocument::ShiftTimes(const cuetools::CueSet& cues, std::int32_t delta) {
    if (cuetools::Status status = cuetools::CheckShift(m_list, cues, delta); !status)
        return status;
    if (delta == 0 || cues.Size(m_list) == 0)
        return {};
    TStep step;
    step.kind = TStep::TKind::Shift;
    step.set = cues;
    step.delta = delta;
    PushInPlace(std::move(step));
    return {};
}

cuetools::Status TCueDocument::StretchTimes(const cuetools::CueSet& cues, const cuetools::TimeMap& map) {
    TStep step;
    step.kind = TStep::TKind::Times;
    if (cuetools::Status status = cuetools::PlanStretch(m_list, cues, map, step.times); !status)
        return status;
    bool changes = false;
    cuetools::ForEachCue(m_list, cues, [&step, &changes](int k, const TV24Cue& cue) {
        changes = cue.Time != step.times[static_cast<std::size_t>(k)];
        return !changes;
    });
    if (!changes)
        return {};
    step.set = cues;
    PushInPlace(std::move(step));
    return {};
}

cuetools::Status TCueDocument::ReplaceBytes(const cuetools::CueSet& cues,
                                            std::span<const std::uint8_t> pattern,
                                            std::span<const std::uint8_t> replacement, int& replacements) {
    cuetools::CueEdits edits;
    cuetools::Status status = cuetools::PlanReplace(m_list, cues, pattern, replacement, edits, replacements);
    if (status && !edits.Empty())
        status = ReplaceCues(std::move(edits));
    return status;
}

cuetools::Status TCueDocument::AppendChecksums(const cuetools::CueSet& cues, checksum::Kind kind, int from) {
    cuetools::CueEdits edits;
    cuetools::Status status = checksum::PlanAppend(m_list, cues, kind, from, edits);
    if (status && !edits.Empty())
        status = ReplaceCues(std::move(edits));
    return status;
}

cuetools::Status TCueDocument::ReplaceCues(cuetools::CueEdits edits) {
    if (edits.indices.size() != edits.cues.size())
        return cuetools::Status::Refused(-1, "Die Zahl der neuen Zeilen passt nicht zu ihren Nummern.");
    for (std::size_t k = 0; k < edits.indices.size(); ++k) {
        const int index = edits.indices[k];
        if (index < 0 || index >= Count() || (k > 0 && index <= edits.indices[k - 1]))
            return cuetools::Status::Refused(index, cuetools::LineText(index) + " gibt es nicht.");
    }
    if (edits.Empty())
        return {};
    TStep step;
    step.kind = TStep::TKind::Edits;
    step.edits = std::move(edits);
    PushInPlace(std::move(step));
    return {};
}

TCueChange TCueDocument::SpanOf(const TStep& step) const {
    const std::vector<int>& indices =
        step.kind == TStep::TKind::Edits ? step.edits.indices : step.set.Indices();
    if (step.kind != TStep::TKind::Edits && step.set.IsAll())
        return {0, Count(), Count()};
    if (indices.empty())
        return {0, 0, 0};
    const int lines = indices.back() - indices.front() + 1;
    return {indices.front(), lines, lines};
}

void TCueDocument::PushInPlace(TStep step) {
    Apply(step);
    Push(std::move(step));
    SetModified(true);
}

// ---- whole documents ----

v24::FileResult TCueDocument::Load(const QString& path, const TRunner& run, const std::atomic<bool>* cancel) {
    // The work reads into a list of its own; the document takes it over here once the work has ended.
    TV24List list;
    v24::FileResult read;
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    const std::uint64_t serial = ++m_reads;
    const auto work = [this, &path, &list, &read, cancel, serial] {
        try {
            // A cancelled open stops reading soon after.
            read = v24::ReadFile(path, list, cancel);
            if (read && (cancel == nullptr || !cancel->load()))
                Q_EMIT ListRead(list, serial);
        } catch (const std::bad_alloc&) {
            read = v24::OutOfMemory();
        }
    };
    if (run)
        run(work);
    else
        work();
    if (cancelled()) {
        read = {false, QStringLiteral("Das Öffnen wurde abgebrochen."), false, true};
        return read;
    }
    if (read)
        Adopt(std::move(list), serial);
    return read;
}

void TCueDocument::Adopt(TV24List list, std::uint64_t readSerial) {
    const std::uint8_t settings = m_list.Settings;
    Q_EMIT ListAboutToBeReset();
    TV24List replaced = std::exchange(m_list, std::move(list));
    m_readSerial = readSerial;
    ++m_version;
    ClearHistory();
    Q_EMIT ListReset();
    if (settings != m_list.Settings)
        Q_EMIT SettingsChanged();
    SetModified(false);
    Dispose(std::move(replaced));
}

void TCueDocument::Dispose(TV24List list) {
    // Below this many cues freeing takes well under a millisecond.
    constexpr int FreeHere = 1 << 16;
    if (list.Count() < FreeHere)
        return;
    FinishDisposal();
    try {
        m_disposal =
            std::thread([gone = std::move(list)]() mutable { const TV24List freed = std::move(gone); });
    } catch (const std::system_error&) {
        // No thread to be had: the list goes here.
    }
}

void TCueDocument::Import(TV24List list) {
    SetFileName(QString());
    Adopt(std::move(list));
    m_saved = -1;
    SetModified(true);
}

void TCueDocument::New() {
    SetFileName(QString());
    Adopt(TV24List());
}

v24::FileResult TCueDocument::Save(const QString& path, const TRunner& run) {
    // Refused before anything changes.
    if (const std::string reason = v24::CheckWritable(m_list); !reason.empty())
        return {false, QString::fromStdString(reason)};
    // Sorted and encoded here, on this object's thread; the work only gets the finished bytes, so the
    // list is free for the views (and for edits) while the file is written.
    ApplySort(false);
    const std::uint64_t encodedVersion = m_version;
    v24::EncodedFile bytes;
    if (const v24::Status encoded = v24::Encode(m_list, bytes); !encoded)
        return {false, QString::fromStdString(encoded.reason), encoded.noMemory};
    v24::FileResult written;
    const auto work = [&path, &bytes, &written] {
        try {
            written = v24::WriteBytes(path, reinterpret_cast<const char*>(bytes.bytes.get()),
                                      static_cast<qint64>(bytes.size));
        } catch (const std::bad_alloc&) {
            written = v24::OutOfMemory();
        }
    };
    if (run)
        run(work);
    else
        work();
    if (written) {
        if (m_version == encodedVersion) {
            SetModified(false);
        } else {
            // Changed while the file was written: the file holds an earlier state, which no undo or
            // redo can be said to reach any more.
            m_saved = -1;
        }
    }
    return written;
}

// ---- history ----

int TCueDocument::Apply(TStep& step) {
    ++m_version;
    switch (step.kind) {
    case TStep::TKind::Cues: {
        const int in = static_cast<int>(step.cues.size());
        if (in == step.inList) {
            // Lines replaced in place (an ended edit): swapped where they stand, nothing else moves.
            if (in == 0)
                return step.index;
            const TCueChange change{step.index, in, in};
            Q_EMIT ListAboutToChange(change);
            for (int i = 0; i < in; ++i)
                std::swap(m_list.GetCue(step.index + i), step.cues[static_cast<std::size_t>(i)]);
            Q_EMIT ListChanged(change);
            return step.index;
        }
        // Lines of another number: the old ones go, then the new ones come, each announced on its own.
        std::vector<TV24Cue> out = TakeCues(step.index, step.inList);
        PutCues(step.index, std::move(step.cues));
        step.cues = std::move(out);
        step.inList = in;
        return step.index;
    }
    case TStep::TKind::Order:
        if (!step.order.empty()) {
            const TCueChange change{0, Count(), Count()};
            Q_EMIT ListAboutToChange(change);
            if (step.sorted) {
                // Back to the former order: the cue now at i goes back to order[i].
                std::vector<int> back(step.order.size());
                for (std::size_t i = 0; i < step.order.size(); ++i)
                    back[static_cast<std::size_t>(step.order[i])] = static_cast<int>(i);
                m_list.Permute(back);
            } else {
                m_list.Permute(step.order);
            }
            Q_EMIT ListChanged(change);
        }
        step.sorted = !step.sorted;
        return -1;
    case TStep::TKind::Settings:
        std::swap(step.settings, m_list.Settings);
        if (step.settings != m_list.Settings)
            Q_EMIT SettingsChanged();
        return -1;
    case TStep::TKind::Shift:
    case TStep::TKind::Times:
    case TStep::TKind::Edits: {
        const TCueChange change = SpanOf(step);
        Q_EMIT ListAboutToChange(change);
        if (step.kind == TStep::TKind::Shift) {
            cuetools::ApplyShift(m_list, step.set, step.delta);
            step.delta = -step.delta;
        } else if (step.kind == TStep::TKind::Times) {
            cuetools::SwapTimes(m_list, step.set, step.times);
        } else {
            cuetools::SwapCues(m_list, step.edits);
        }
        Q_EMIT ListChanged(change);
        // A step over every cue moves the current line nowhere, as a sort does.
        return step.kind != TStep::TKind::Edits && step.set.IsAll() ? -1 : change.first;
    }
    }
    return -1;
}

std::vector<TV24Cue> TCueDocument::TakeCues(int index, int count) {
    if (count == 0)
        return {};
    const TCueChange change{index, count, 0};
    Q_EMIT ListAboutToChange(change);
    std::vector<TV24Cue> out = m_list.TakeRange(index, count);
    Q_EMIT ListChanged(change);
    return out;
}

void TCueDocument::PutCues(int index, std::vector<TV24Cue> cues) {
    if (cues.empty())
        return;
    const TCueChange change{index, 0, static_cast<int>(cues.size())};
    Q_EMIT ListAboutToChange(change);
    m_list.InsertRange(index, std::move(cues));
    Q_EMIT ListChanged(change);
}

void TCueDocument::Push(TStep step) {
    step.bytes = sizeof(TStep) + step.order.size() * sizeof(int) + step.set.Indices().size() * sizeof(int) +
                 step.times.size() * sizeof(std::int32_t) + step.edits.indices.size() * sizeof(int);
    for (const TV24Cue& cue : step.cues)
        step.bytes += CueBytes(cue);
    for (const TV24Cue& cue : step.edits.cues)
        step.bytes += CueBytes(cue);
    for (int i = 0; i < step.inList; ++i)
        step.bytes += CueBytes(m_list.GetCue(step.index + i));
    // A new step ends every undone one; the saved state among them cannot come back.
    while (static_cast<int>(m_steps.size()) > m_done) {
        m_historyBytes -= m_steps.back().bytes;
        m_steps.pop_back();
    }
    if (m_saved > m_done)
        m_saved = -1;
    m_historyBytes += step.bytes;
    m_steps.push_back(std::move(step));
    ++m_done;
    Trim();
    Q_EMIT HistoryChanged();
}

void TCueDocument::Trim() {
    while (m_steps.size() > 1 &&
           (static_cast<int>(m_steps.size()) > m_maxSteps || m_historyBytes > m_maxBytes)) {
        m_historyBytes -= m_steps.front().bytes;
        m_steps.pop_front();
        --m_done;
        // The saved state lay before the oldest step kept, or at it: out of reach from now on.
        m_saved = m_saved > 0 ? m_saved - 1 : -1;
    }
}

void TCueDocument::SetHistoryLimit(int maxSteps, std::size_t maxBytes) {
    m_maxSteps = std::max(maxSteps, 1);
    m_maxBytes = maxBytes;
    Trim();
    Q_EMIT HistoryChanged();
}

void TCueDocument::ClearHistory() {
    m_steps.clear();
    m_done = 0;
    m_saved = 0;
    m_historyBytes = 0;
    Q_EMIT HistoryChanged();
}

int TCueDocument::Travel(bool undo) {
    if (undo ? !CanUndo() : !CanRedo())
        return -1;
    TStep& step = m_steps[static_cast<std::size_t>(undo ? m_done - 1 : m_done)];
    const int line = Apply(step);
    m_done += undo ? -1 : 1;
    AfterTravel();
    return line;
}

void TCueDocument::AfterTravel() {
    const bool modified = m_done != m_saved;
    if (modified != m_modified) {
        m_modified = modified;
        Q_EMIT ModifiedChanged(m_modified);
    }
    Q_EMIT HistoryChanged();
}

int TCueDocument::Undo() {
    return Travel(true);
}

int TCueDocument::Redo() {
    return Travel(false);
}
