#include "collisionmarks.h"

#include "cuedocument.h"

TCollisionMarks::TCollisionMarks(const TCueDocument& document, QObject* parent)
    : QObject(parent)
    , m_document(document) {
    connect(&document, &TCueDocument::RowsChanged, this, &TCollisionMarks::RowsChanged);
    connect(&document, &TCueDocument::RowsInserted, this, &TCollisionMarks::RowsInserted);
    connect(&document, &TCueDocument::RowsRemoved, this, &TCollisionMarks::RowsRemoved);
    connect(&document, &TCueDocument::ListReset, this, &TCollisionMarks::Rebuild);
    connect(&document, &TCueDocument::SettingsChanged, this, [this] {
        m_tracker.SettingsChanged(m_document.List());
        Q_EMIT Changed();
    });
    m_tracker.Rebuild(document.List());
}

void TCollisionMarks::Rebuild() {
    m_tracker.Rebuild(m_document.List());
    Q_EMIT Changed();
}

// The tracker follows one line at a time, each change seen right after it happened. Several lines
// announced at once were all changed before the announcement, so it starts over then. A step that
// replaces lines and inserts or removes others announces the replaced ones when the list already has
// its new length: the new start covers the insertion or removal announced next as well.
void TCollisionMarks::RowsChanged(int first, int last) {
    if (first != last || m_tracker.Count() != m_document.Count()) {
        Rebuild();
        return;
    }
    m_tracker.CueChanged(m_document.List(), first);
    Q_EMIT Changed();
}

void TCollisionMarks::RowsInserted(int first, int count) {
    if (m_tracker.Count() == m_document.Count())
        return;
    if (count != 1 || m_tracker.Count() + 1 != m_document.Count()) {
        Rebuild();
        return;
    }
    m_tracker.CueInserted(m_document.List(), first);
    Q_EMIT Changed();
}

void TCollisionMarks::RowsRemoved(int first, int count) {
    if (m_tracker.Count() == m_document.Count())
        return;
    if (count != 1 || m_tracker.Count() - 1 != m_document.Count()) {
        Rebuild();
        return;
    }
    m_tracker.CueRemoved(m_document.List(), first);
    Q_EMIT Changed();
}

bool TCollisionMarks::IsColliding(int index) const {
    return index >= 0 && index < m_tracker.Count() && m_tracker.IsColliding(index);
}

std::optional<wiretiming::Collision> TCollisionMarks::CollisionAt(int index) const {
    if (!IsColliding(index) || index >= m_document.Count())
        return std::nullopt;
    return m_tracker.CollisionAt(m_document.List(), index);
}

QString TCollisionMarks::ToolTip(int index) const {
    const std::optional<wiretiming::Collision> collision = CollisionAt(index);
    if (!collision)
        return {};
    return QStringLiteral("Zu knapp vor Zeile %1: ").arg(collision->nextIndex + 1) +
           QString::fromStdString(wiretiming::CollisionText(*collision));
}

std::vector<int> TCollisionMarks::CollidingIndices() const {
    std::vector<int> indices;
    indices.reserve(static_cast<std::size_t>(m_tracker.CollisionCount()));
    for (int index = 0; index < m_tracker.Count(); ++index)
        if (m_tracker.IsColliding(index))
            indices.push_back(index);
    return indices;
}
