#pragma once

#include "checksum.h"
#include "cueset.h"
#include "timetools.h"
#include "v24file.h"
#include "v24obj.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <thread>
#include <vector>

// One step of the cue list as views see it: from row first on, `removed` rows went and `inserted`
// rows came in their place. Equal counts are rows changed in place (an ended edit; a sort changes every
// row). A step never mixes: rows are either changed in place, or only inserted, or only removed.
struct TCueChange {
    int first = 0;
    int removed = 0;
    int inserted = 0;
};
Q_DECLARE_METATYPE(TCueChange)

// One document of the editor: the cue list with its settings byte, the file name, the modified flag
// and the history of changes for undo and redo.
//
// Every change of the cues goes through an operation here; each is one step of the history and is
// announced once, as a pair: ListAboutToChange before the list changes and ListChanged after, with the
// same TCueChange (ListAboutToBeReset and ListReset when the whole list is replaced). A listener applies
// the change as it stands and never compares counts. No widgets are involved: the grid's model, the
// collision marks and the status bar follow the signals.
//
// Modified follows the editor's rules: every ended cell edit, inserted or deleted line and sort sets
// it, a new settings byte leaves it as it is, opening, New and a successful save clear it. An undo or
// redo that arrives exactly at the state last saved or opened clears it, any other sets it.
class TCueDocument : public QObject {
    Q_OBJECT

public:
    // The history keeps at most this many steps and about this many bytes; beyond either the oldest
    // steps go. The newest step is always kept, however large.
    static constexpr int DefaultMaxSteps = 10000;
    static constexpr std::size_t DefaultMaxBytes = std::size_t{64} << 20;

    explicit TCueDocument(QObject* parent = nullptr);
    ~TCueDocument() override;

    // Read-only: every change goes through the operations.
    [[nodiscard]] const TV24List& List() const { return m_list; }
    [[nodiscard]] int Count() const { return m_list.Count(); }
    // Throws TListIndexError outside 0 .. Count - 1.
    [[nodiscard]] const TV24Cue& Cue(int index) const { return m_list.GetCue(index); }
    [[nodiscard]] std::uint8_t Settings() const { return m_list.Settings; }

    [[nodiscard]] bool Modified() const { return m_modified; }
    // false also makes the present state the one that undo and redo compare with (as after a save).
    void SetModified(bool value);
    [[nodiscard]] const QString& FileName() const { return m_fileName; }
    // Exact comparison: a name that differs only in letter case is another name.
    void SetFileName(const QString& name);

    // Ended cell edits, values already parsed. index == Count is the spare row: the append, the store
    // and the drop of a cue left with time 0 and no data are one step. Every ended edit sets Modified,
    // also when nothing changed. An index past the spare row throws TListIndexError, nothing changed.
    void StoreTime(int index, std::int32_t time);
    // Length becomes the number of bytes, at most v24limits::MaxCueBytes (the rest is dropped); bytes
    // above it stay as they were.
    void StoreData(int index, std::span<const std::uint8_t> bytes);
    // Adds an empty cue at the end; one step, Modified left to the caller.
    void AppendCue();
    // Removes the cue at index when it has time 0 and no data (Flag and AuxByte do not count): one step,
    // sets Modified. Throws TListIndexError outside the list.
    void DropIfEmpty(int index);

    // The line commands. Indexes outside do nothing (no step, Modified as it was).
    // Inserts cues before index (index == Count appends); one step; sets Modified.
    void InsertCues(int index, std::vector<TV24Cue> cues);
    // A new line before index, timed between its neighbours in list order: the mean of their times,
    // 100 after the last one, half the first one before it, 100 in an empty list; never 0 and never
    // past what a file record holds (v24limits::LastTime). Answers the new line's time, -1 when nothing
    // happened.
    std::int32_t InsertCue(int index);
    // Removes count cues from first on; one step; sets Modified. A range not wholly in the list does
    // nothing.
    void DeleteCues(int first, int count);
    // Sorts by time as TV24List::Sort does; one step, also for a list already in order; sets Modified.
    void Sort();
    // One step; leaves Modified as it is.
    void SetSettings(std::uint8_t settings);

    // The tools over many cues (model/timetools.h, bytetools.h, checksum.h). Each change is one step,
    // announced once as the lines from the set's first to its last cue changed in place (every line
    // for the set of all cues), and sets Modified; lines keep their places, so cues of equal time keep
    // their order. A refusal (a time out of range, a cue too long, a line outside the list) changes
    // nothing and records no step; its index names the first cue to blame. A request that would
    // change no cue (an empty set, a shift by 0, a pattern found nowhere) succeeds without a step.
    cuetools::Status ShiftTimes(const cuetools::CueSet& cues, std::int32_t delta);
    cuetools::Status StretchTimes(const cuetools::CueSet& cues, const cuetools::TimeMap& map);
    // replacements: how many occurrences were replaced (0 on a refusal).
    cuetools::Status ReplaceBytes(const cuetools::CueSet& cues, std::span<const std::uint8_t> pattern,
                                  std::span<const std::uint8_t> replacement, int& replacements);
    cuetools::Status AppendChecksums(const cuetools::CueSet& cues, checksum::Kind kind, int from);
    // New versions of some cues put in place of the present ones. Refused when the indices are not
    // ascending, each once and within the list, or do not match the cues in number.
    cuetools::Status ReplaceCues(cuetools::CueEdits edits);

    // Runs work, which reads or writes the file, and returns when it has finished: on another thread
    // while the caller keeps its window painted, or here when empty.
    using TRunner = std::function<void(const std::function<void()>& work)>;

    // Reads a V24 file into the document. On success the list is replaced, the history emptied and
    // Modified cleared; the file name is left to the caller. On failure nothing changes. With run, the
    // file is read and decoded on its thread; the list is replaced here. When *cancel is set while the
    // work runs, the work stops early and nothing changes (the result says cancelled).
    v24::FileResult Load(const QString& path, const TRunner& run = {},
                         const std::atomic<bool>* cancel = nullptr);
    // Takes over a list as if it had been read from a file: history emptied, Modified cleared.
    // readSerial: the read that ListRead announced it from, 0 for a list from elsewhere.
    void Adopt(TV24List list, std::uint64_t readSerial = 0);
    // The read (as ListRead numbered it) the present list came from; 0 when it came from elsewhere.
    // Changes with every reset of the list.
    [[nodiscard]] std::uint64_t ReadSerial() const { return m_readSerial; }
    // Takes over a list as a new document that has never been saved: no file name, history emptied,
    // Modified set, and no later undo or redo counts as arriving at a saved state.
    void Import(TV24List list);
    // An empty, untitled and clean document with the default settings and an empty history.
    void New();
    // A long list replaced by Adopt, Import, New or a read is freed on a thread of its own; this waits
    // until it is gone (a measurement that must not count it).
    void FinishDisposal();
    // Writes the document; the sort that writing does is a step of the history (without touching
    // Modified). On success Modified is cleared and this state becomes the saved one; on failure
    // Modified stays. The file name is left to the caller. The list is sorted and encoded here; with
    // run, only the finished bytes go to its thread, which writes them. A list with a cue too long for
    // the file is refused before anything changes.
    v24::FileResult Save(const QString& path, const TRunner& run = {});

    [[nodiscard]] bool CanUndo() const { return m_done > 0; }
    [[nodiscard]] bool CanRedo() const { return m_done < static_cast<int>(m_steps.size()); }
    // Answer the index of the line the step touched (the first one), -1 for none (nothing to undo or
    // redo, a sort, a new settings byte, a tool's step over every cue).
    int Undo();
    int Redo();

    // Steps held, undone ones included, and their estimated size in bytes.
    [[nodiscard]] int HistorySteps() const { return static_cast<int>(m_steps.size()); }
    [[nodiscard]] std::size_t HistoryBytes() const { return m_historyBytes; }
    void SetHistoryLimit(int maxSteps, std::size_t maxBytes);

Q_SIGNALS:
    void ListAboutToChange(const TCueChange& change);
    void ListChanged(const TCueChange& change);
    void ListAboutToBeReset();
    void ListReset();
    // A file has been read into list (in time order, as every read leaves it), which the document is
    // about to take over with ListReset (unless the open is cancelled): sent on the thread that read
    // it, while the list is that thread's alone, so that a follower (connected directly) can prepare
    // what it derives from it there rather than on the window's thread. serial numbers the read;
    // ReadSerial tells after the reset whether the list is this one.
    void ListRead(const TV24List& list, std::uint64_t serial);
    void SettingsChanged();
    void ModifiedChanged(bool modified);
    void FileNameChanged(const QString& name);
    // CanUndo or CanRedo may have changed.
    void HistoryChanged();

private:
    // One step of the history. A step holds only what is not in the list at the moment, so applying it
    // swaps that with the list: undo and redo are the same operation.
    struct TStep {
        enum class TKind : std::uint8_t { Cues, Order, Settings, Shift, Times, Edits };
        TKind kind = TKind::Cues;
        // Cues: the lines from index on; inList of them stand in the list now, cues would replace them.
        int index = 0;
        int inList = 0;
        std::vector<TV24Cue> cues;
        // Order: entry i is the former position of the cue the sort put at i; empty when it moved
        // nothing. sorted tells whether the list is in that order now.
        std::vector<int> order;
        bool sorted = true;
        // Settings: the byte not in the list now.
        std::uint8_t settings = 0;
        // Shift, Times: the cues whose times change. Shift adds delta to them (and then holds
        // -delta); Times holds the times not in the list now, one per cue of the set.
        cuetools::CueSet set = cuetools::CueSet::All();
        std::int32_t delta = 0;
        std::vector<std::int32_t> times;
        // Edits: the versions of these cues not in the list now.
        cuetools::CueEdits edits;
        // Estimated size, fixed when recorded.
        std::size_t bytes = 0;
    };

    // Applies a step in the direction it has not been applied yet, announces it, and answers the line
    // touched. Steps swap what they hold with the list, so undo and redo are the same operation.
    int Apply(TStep& step);
    // Records a step already applied.
    void Push(TStep step);
    void Trim();
    void ClearHistory();
    // The ended-edit step: replaces the cue at index (or appends in the spare row) with cue, dropped
    // again when it is empty.
    void StoreEdit(int index, TV24Cue cue);
    // Takes count cues from index on, or inserts cues there, announcing the step around it.
    std::vector<TV24Cue> TakeCues(int index, int count);
    void PutCues(int index, std::vector<TV24Cue> cues);
    int Travel(bool undo);
    void AfterTravel();
    void ApplySort(bool markModified);
    // Lets a list that has been replaced go: a long one on a thread of its own, since freeing ten
    // million cues would hold up the window's thread for a long frame.
    void Dispose(TV24List list);
    // Applies and records a step of the tools, which changes lines in place.
    void PushInPlace(TStep step);
    // The lines a step of the tools changes, announced as one in-place change.
    [[nodiscard]] TCueChange SpanOf(const TStep& step) const;

    TV24List m_list;
    // Counts every change of the list or its settings byte.
    std::uint64_t m_version = 0;
    std::uint64_t m_reads = 0;      // reads begun
    std::uint64_t m_readSerial = 0; // the read the list came from
    QString m_fileName;
    bool m_modified = false;

    std::deque<TStep> m_steps;
    int m_done = 0;  // steps 0 .. m_done - 1 are applied
    int m_saved = 0; // value of m_done at the saved state; -1 when it cannot be reached again
    std::size_t m_historyBytes = 0;
    int m_maxSteps = DefaultMaxSteps;
    std::size_t m_maxBytes = DefaultMaxBytes;
    // The thread freeing the list replaced last, joined before the next one starts and on destruction.
    std::thread m_disposal;
};
