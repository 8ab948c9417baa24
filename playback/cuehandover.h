#pragma once

#include "cueframer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace playback {

// A reader of recorded cues: the capture that becomes a document, a journal written elsewhere.
// Called on the thread that drains the hand-over, with the cues in recording order; a sink copies
// what it keeps, the batch goes back to the reading thread afterwards.
class CueSink {
public:
    virtual ~CueSink() = default;
    virtual void Receive(const TCueBatch& batch) = 0;
};

// Hands completed cues from one reading thread to one draining thread without a lock and, once
// the batches have grown to what the line delivers between two drains, without an allocation on
// the reading side.
//
// A fixed set of batches circulates through two single-producer single-consumer rings: the reader
// sends a filled batch through one and takes an emptied one back through the other; the drain
// passes each filled batch to every sink, clears it (its capacity stays) and returns it. When no
// emptied batch is back yet the reader keeps filling the one it holds, so nothing is lost however
// slowly the drain comes; only then may that batch grow. Every sink sees every cue once, whatever
// the number of sinks: the reading thread hands over once.
class CueHandOver {
public:
    static constexpr std::size_t Batches = 4;

    CueHandOver();
    CueHandOver(const CueHandOver&) = delete;
    CueHandOver& operator=(const CueHandOver&) = delete;

    // Both sides: forgets every cue and gives the reader an empty batch. Only while neither side runs.
    void Reset();

    // --- Reading side ---
    // The batch the reader fills (the framer's completed cues go in here); none after a final Publish.
    [[nodiscard]] TCueBatch& Filling() { return *m_filling; }
    // Sends the filled batch when it holds cues and an emptied one is back to take its place; with
    // final set it sends it in any case (the last hand-over of a recording). Never blocks, never
    // allocates.
    void Publish(bool final = false);

    // --- Draining side ---
    // Passes every batch sent so far to each sink in order (and appends its cues to out when given),
    // then returns it. The number of cues drained.
    std::size_t Drain(const std::vector<CueSink*>& sinks, TCueBatch* out = nullptr);

private:
    // Fixed-size ring of batch pointers for one producer and one consumer.
    class Ring {
    public:
        bool Push(TCueBatch* batch);
        TCueBatch* Pop();
        void Clear();

    private:
        // One more than the batches, so that every batch fits at once.
        static constexpr std::size_t Size = Batches + 1;
        std::array<TCueBatch*, Size> m_slots{};
        std::atomic<std::size_t> m_head{0}; // next to pop, written by the consumer
        std::atomic<std::size_t> m_tail{0}; // next to push, written by the producer
    };

    std::array<TCueBatch, Batches> m_batches;
    TCueBatch* m_filling = nullptr; // the reader's own
    Ring m_full;                    // reader to drain
    Ring m_empty;                   // drain to reader
};

} // namespace playback
