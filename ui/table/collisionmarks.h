#pragma once

#include "wiretiming.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

class TCueDocument;
struct TCueChange;

// The cues of a document that cannot be sent as written, kept up to date as the document announces
// its changes: a single changed, inserted or deleted line updates the check incrementally; several
// lines at once (a sort, a range), a reset or a new settings byte check again as a whole. Changed()
// follows every update.
class TCollisionMarks : public QObject {
    Q_OBJECT

public:
    explicit TCollisionMarks(const TCueDocument& document, QObject* parent = nullptr);
    ~TCollisionMarks() override;
    TCollisionMarks(const TCollisionMarks&) = delete;
    TCollisionMarks& operator=(const TCollisionMarks&) = delete;

    [[nodiscard]] bool HasRate() const { return m_tracker.HasRate(); }
    [[nodiscard]] int Count() const { return m_tracker.CollisionCount(); }
    // False for an index outside the list.
    [[nodiscard]] bool IsColliding(int index) const;
    [[nodiscard]] std::optional<wiretiming::Collision> CollisionAt(int index) const;
    // "Zu knapp vor Zeile 3: Sendedauer 12,50 ms, Abstand 10,00 ms"; empty when the cue does not
    // collide.
    [[nodiscard]] QString ToolTip(int index) const;
    // The list indices of the colliding cues, ascending.
    [[nodiscard]] std::vector<int> CollidingIndices() const;
    // The check's sending order, for a view that draws the cues over time.
    [[nodiscard]] const wiretiming::CollisionTracker& Order() const { return m_tracker; }

Q_SIGNALS:
    // A single changed, inserted or removed line has been taken: where its cue moved in sending order.
    // Comes before Changed.
    void CueMoved(const TCueChange& change, wiretiming::CollisionTracker::RankMove move);
    void Changed();

private:
    // The check of a file just read, made on the reading thread.
    struct TPrepared {
        std::uint64_t serial = 0;
        wiretiming::CollisionTracker tracker;
    };

    void Prepare(const TV24List& list, std::uint64_t serial);
    void Rebuild();
    void ListChanged(const TCueChange& change);

    const TCueDocument& m_document;
    wiretiming::CollisionTracker m_tracker;
    // Handed over without a lock: the reading thread stores, this object's thread takes.
    std::atomic<TPrepared*> m_prepared{nullptr};
};
