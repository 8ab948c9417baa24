/*
 * Moves a fixed set of batches in a loop. Reset puts each batch into the empty ring and takes one
 * back for filling; Publish passes the filled batch to the full ring in exchange for an emptied
 * one; Drain gives each full batch to the sinks, clears it and pushes it back to the empty ring.
 * Each ring uses an atomic head and tail with acquire and release pairs.
 */
#include "cuehandover.h"

namespace playback {

bool CueHandOver::Ring::Push(TCueBatch* batch) {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % Size;
    // One slot always stays unused so that equal indices mean empty: with Size 5, four pushes fill
    // the ring.
    if (next == m_head.load(std::memory_order_acquire))
        return false;
    m_slots[tail] = batch;
    m_tail.store(next, std::memory_order_release);
    return true;
}

TCueBatch* CueHandOver::Ring::Pop() {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tail.load(std::memory_order_acquire))
        return nullptr;
    TCueBatch* batch = m_slots[head];
    m_head.store((head + 1) % Size, std::memory_order_release);
    return batch;
}

void CueHandOver::Ring::Clear() {
    m_head.store(0, std::memory_order_relaxed);
    m_tail.store(0, std::memory_order_relaxed);
}

CueHandOver::CueHandOver() {
    Reset();
}

void CueHandOver::Reset() {
    m_full.Clear();
    m_empty.Clear();
    for (TCueBatch& batch : m_batches) {
        batch.Clear();
        m_empty.Push(&batch);
    }
    // All four batches fit into the five-slot ring, so this pop always returns one.
    m_filling = m_empty.Pop();
}

void CueHandOver::Publish(bool final) {
    if (m_filling == nullptr || m_filling->Empty())
        return;
    if (final) {
        // The full ring holds every batch at once, so this never fails; the reader ends here and
        // takes no batch back.
        m_full.Push(m_filling);
        m_filling = nullptr;
        return;
    }
    TCueBatch* empty = m_empty.Pop();
    if (empty == nullptr)
        return; // the drain is behind: go on filling this one
    m_full.Push(m_filling);
    m_filling = empty;
}

std::size_t CueHandOver::Drain(const std::vector<CueSink*>& sinks, TCueBatch* out) {
    std::size_t cues = 0;
    while (TCueBatch* batch = m_full.Pop()) {
        for (CueSink* sink : sinks)
            sink->Receive(*batch);
        if (out != nullptr)
            out->Append(*batch);
        cues += batch->cues.size();
        batch->Clear();
        m_empty.Push(batch);
    }
    return cues;
}

} // namespace playback
