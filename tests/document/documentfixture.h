#pragma once

// A document's whole state as plain values, and a copy of its list kept only from its signals.

#include "cuedocument.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTest>

#include <array>
#include <cstdint>

// Every field of a cue and all 256 data positions, so that a restored cue must be the very same.
struct TCueState {
    std::int32_t time = 0;
    bool flag = false;
    std::uint8_t aux = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, TV24Cue::DataSize> bytes{};

    bool operator==(const TCueState&) const = default;
};

inline TCueState StateOf(const TV24Cue& cue) {
    TCueState state{cue.Time, cue.Flag, cue.AuxByte, cue.Length, {}};
    cue.GetBytes(state.bytes.data(), TV24Cue::DataSize);
    return state;
}

struct TListState {
    QList<TCueState> cues;
    int settings = 0;

    bool operator==(const TListState&) const = default;
};

inline TListState StateOf(const TV24List& list) {
    TListState state;
    state.settings = list.Settings;
    for (const TV24Cue& cue : list)
        state.cues.append(StateOf(cue));
    return state;
}

// A readable difference for QCOMPARE failures.
inline char* toString(const TListState& state) {
    QString text = QStringLiteral("settings %1, %2 cues:").arg(state.settings).arg(state.cues.size());
    for (const TCueState& cue : state.cues) {
        text += QStringLiteral(" %1/%2/%3/%4:").arg(cue.time).arg(cue.flag).arg(cue.aux).arg(cue.length);
        for (int k = 0; k < cue.length; ++k)
            text += QString::number(cue.bytes[static_cast<std::size_t>(k)], 16);
    }
    return qstrdup(text.toUtf8().constData());
}

// Cues with everything a cue can hold: flag, aux byte, bytes above Length and bytes beyond the inline
// part. Times repeat every `period` cues, so a sort meets equal times.
inline TV24List RichList(int count, int period = 4, std::uint8_t settings = 99) {
    TV24List list;
    list.Settings = settings;
    for (int i = 0; i < count; ++i) {
        TV24Cue cue;
        cue.Time = 100 * ((count - i) % period) + 100;
        cue.Flag = i % 2 == 1;
        cue.AuxByte = static_cast<std::uint8_t>(i);
        cue.Length = static_cast<std::uint8_t>(i % 5);
        for (int k = 0; k < 6; ++k) // one past Length: a byte an edit must keep
            cue.SetByte(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(0x30 + i + k));
        if (i % 3 == 0)
            cue.SetByte(static_cast<std::uint8_t>(200 + i % 50), static_cast<std::uint8_t>(0xA0 + i));
        list.Add(std::move(cue));
    }
    return list;
}

// Follows a document by its signals alone; equal to the document's list only when every change was
// announced at the right rows.
class TListMirror : public QObject {
public:
    explicit TListMirror(const TCueDocument& document)
        : m_document(document) {
        Reset();
        connect(&document, &TCueDocument::RowsInserted, this, [this](int first, int count) {
            for (int i = 0; i < count; ++i)
                m_state.cues.insert(first + i, StateOf(m_document.Cue(first + i)));
        });
        connect(&document, &TCueDocument::RowsRemoved, this,
                [this](int first, int count) { m_state.cues.remove(first, count); });
        connect(&document, &TCueDocument::RowsChanged, this, [this](int first, int last) {
            for (int i = first; i <= last; ++i)
                m_state.cues[i] = StateOf(m_document.Cue(i));
        });
        connect(&document, &TCueDocument::ListReset, this, [this] { Reset(); });
        connect(&document, &TCueDocument::SettingsChanged, this,
                [this] { m_state.settings = m_document.Settings(); });
        connect(&document, &TCueDocument::ModifiedChanged, this, [this](bool modified) {
            m_modified = modified;
            ++m_modifiedSignals;
        });
    }

    [[nodiscard]] const TListState& State() const { return m_state; }
    // The flag as last announced (the document's at the start).
    [[nodiscard]] bool Modified() const { return m_modified; }
    [[nodiscard]] int ModifiedSignals() const { return m_modifiedSignals; }

private:
    void Reset() {
        m_state = StateOf(m_document.List());
        m_modified = m_document.Modified();
    }

    const TCueDocument& m_document;
    TListState m_state;
    bool m_modified = false;
    int m_modifiedSignals = 0;
};
