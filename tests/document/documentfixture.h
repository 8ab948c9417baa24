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

// Follows a document by its signals alone, applying each announced step as it stands; equal to the
// document's list only when every change was announced once, at the right rows, before and after.
class TListMirror : public QObject {
public:
    explicit TListMirror(const TCueDocument& document)
        : m_document(document) {
        Reset();
        connect(&document, &TCueDocument::ListAboutToChange, this, [this](const TCueChange& change) {
            // Announced before the list changes: the mirror still matches it, and no step is open.
            if (m_pending || m_document.Count() != m_state.cues.size())
                Spoil();
            m_pending = true;
            m_change = change;
        });
        connect(&document, &TCueDocument::ListChanged, this, [this](const TCueChange& change) {
            if (!m_pending || change.first != m_change.first || change.removed != m_change.removed ||
                change.inserted != m_change.inserted) {
                Spoil();
                return;
            }
            m_pending = false;
            m_state.cues.remove(change.first, change.removed);
            for (int i = 0; i < change.inserted; ++i)
                m_state.cues.insert(change.first + i, StateOf(m_document.Cue(change.first + i)));
        });
        connect(&document, &TCueDocument::ListAboutToBeReset, this, [this] { m_resetting = true; });
        connect(&document, &TCueDocument::ListReset, this, [this] {
            if (!m_resetting)
                Spoil();
            else
                Reset();
            m_resetting = false;
        });
        connect(&document, &TCueDocument::SettingsChanged, this,
                [this] { m_state.settings = m_document.Settings(); });
        connect(&document, &TCueDocument::ModifiedChanged, this, [this](bool modified) {
            m_modified = modified;
            ++m_modifiedSignals;
        });
    }

    [[nodiscard]] const TListState& State() const { return m_state; }
    // A step was announced unpaired, with other rows after than before, or a list was replaced
    // without its announcement first.
    [[nodiscard]] bool Spoiled() const { return m_spoiled; }
    // The flag as last announced (the document's at the start).
    [[nodiscard]] bool Modified() const { return m_modified; }
    [[nodiscard]] int ModifiedSignals() const { return m_modifiedSignals; }

private:
    void Reset() {
        m_state = StateOf(m_document.List());
        m_modified = m_document.Modified();
    }
    // A step announced out of order: the mirror can no longer equal any list.
    void Spoil() {
        m_state.settings = -1; // no settings byte is negative
        m_spoiled = true;
    }

    bool m_pending = false;
    bool m_resetting = false;
    bool m_spoiled = false;
    TCueChange m_change;

    const TCueDocument& m_document;
    TListState m_state;
    bool m_modified = false;
    int m_modifiedSignals = 0;
};
