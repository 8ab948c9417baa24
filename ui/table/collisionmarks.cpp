/*
 * Keeps a wiretiming::CollisionTracker in step with a TCueDocument and answers, per list line,
 * whether and why a cue collides, for the grid's colours and tool tips. A single changed, inserted
 * or removed line goes through the tracker's incremental calls, and the cue's move in sending
 * order is reported through CueMoved; any other list change rebuilds the tracker. While a file is
 * read, Prepare builds a tracker on the reading thread and parks it in an atomic pointer. Rebuild
 * adopts that tracker only if its serial matches the document's ReadSerial, and otherwise checks
 * the list again here. Every update ends with Changed.
 */
#include "collisionmarks.h"

#include "cuedocument.h"

#include <memory>
#include <new>

TCollisionMarks::TCollisionMarks(const TCueDocument& document, QObject* parent)
    : QObject(parent)
    , m_document(document) {
    connect(&document, &TCueDocument::ListChanged, this, &TCollisionMarks::ListChanged);
    connect(&document, &TCueDocument::ListReset, this, &TCollisionMarks::Rebuild);
    // Directly, on the reading thread: a read file's check is ready when the document takes it.
    connect(&document, &TCueDocument::ListRead, this, &TCollisionMarks::Prepare, Qt::DirectConnection);
    // Settings go to the tracker's own call rather than a rebuild; Changed follows so that views
    // repaint.
    connect(&document, &TCueDocument::SettingsChanged, this, [this] {
        m_tracker.SettingsChanged(m_document.List());
        Q_EMIT Changed();
    });
    // Built at once, so that queries made before the first signal already answer for the current
    // list.
    m_tracker.Rebuild(document.List());
}

TCollisionMarks::~TCollisionMarks() {
    // A check that Prepare stored and no reset ever took is owned here and freed.
    delete m_prepared.exchange(nullptr);
}

// Runs on the reading thread. Any earlier check still waiting is replaced and freed, so only the
// newest read's check stays parked.
void TCollisionMarks::Prepare(const TV24List& list, std::uint64_t serial) {
    try {
        auto prepared = std::make_unique<TPrepared>();
        prepared->serial = serial;
        // A file is read in time order.
        prepared->tracker.Rebuild(list, true);
        // release hands ownership to the atomic. The exchange returns the previous, untaken
        // pointer, which is deleted; deleting null does nothing.
        delete m_prepared.exchange(prepared.release());
    } catch (const std::bad_alloc&) {
        // Checked again on this object's thread after the reset.
    }
}

void TCollisionMarks::Rebuild() {
    // Taking the pointer out leaves nothing for a later reset, and unique_ptr frees it whichever
    // branch runs.
    const std::unique_ptr<TPrepared> prepared(m_prepared.exchange(nullptr));
    // Serial 0 is never adopted. A check from another read (say serial 7 parked while the document
    // is at 8) is dropped, and the list is checked again here.
    if (prepared && prepared->serial != 0 && prepared->serial == m_document.ReadSerial())
        m_tracker = std::move(prepared->tracker);
    else
        m_tracker.Rebuild(m_document.List());
    Q_EMIT Changed();
}

// The tracker follows one line at a time, each change seen right after it happened; a step of
// several lines starts it over.
void TCollisionMarks::ListChanged(const TCueChange& change) {
    using RankMove = wiretiming::CollisionTracker::RankMove;
    std::optional<RankMove> move;
    // One removed and one inserted is an edit in place. Zero and one is an insertion, one and zero
    // a removal, and every other shape is a full rebuild.
    if (change.removed == 1 && change.inserted == 1)
        move = m_tracker.CueChanged(m_document.List(), change.first);
    else if (change.removed == 0 && change.inserted == 1)
        move = m_tracker.CueInserted(m_document.List(), change.first);
    else if (change.removed == 1 && change.inserted == 0)
        move = m_tracker.CueRemoved(m_document.List(), change.first);
    else
        m_tracker.Rebuild(m_document.List());
    // Only the incremental calls yield a move. A rebuild leaves move empty, so CueMoved is not
    // sent.
    if (move)
        Q_EMIT CueMoved(change, *move);
    Q_EMIT Changed();
}

bool TCollisionMarks::IsColliding(int index) const {
    // The tracker's count bounds the index, so an index the tracker does not yet hold answers
    // false.
    return index >= 0 && index < m_tracker.Count() && m_tracker.IsColliding(index);
}

std::optional<wiretiming::Collision> TCollisionMarks::CollisionAt(int index) const {
    // Both counts are checked, because CollisionAt reads the cue from the document's list.
    if (!IsColliding(index) || index >= m_document.Count())
        return std::nullopt;
    return m_tracker.CollisionAt(m_document.List(), index);
}

QString TCollisionMarks::ToolTip(int index) const {
    const std::optional<wiretiming::Collision> collision = CollisionAt(index);
    if (!collision)
        return {};
    // nextIndex is a list index; adding 1 gives the grid's one-based line number.
    return QStringLiteral("Zu knapp vor Zeile %1: ").arg(collision->nextIndex + 1) +
           QString::fromStdString(wiretiming::CollisionText(*collision));
}

std::vector<int> TCollisionMarks::CollidingIndices() const {
    std::vector<int> indices;
    // Reserved from the tracker's collision count, one slot per expected index.
    indices.reserve(static_cast<std::size_t>(m_tracker.CollisionCount()));
    // A scan over every tracked index keeps the result ascending. Its cost grows with the list,
    // not with the number of collisions.
    for (int index = 0; index < m_tracker.Count(); ++index)
        if (m_tracker.IsColliding(index))
            indices.push_back(index);
    return indices;
}
