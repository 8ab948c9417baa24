#pragma once

#include "chasegroup.h"
#include "toolwindow.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class TMainController;
class TShowEntriesModel;
class TShowRun;
struct TShowStatus;

// "Show": a window beside the main window that plays several cue lists, each on its own output
// (a serial port, tcp:HOST:PORT or udp:HOST:PORT) with its own offset, on one clock. The playing
// itself is a TShowRun; the window edits the entries, opens and saves the show file (*.v24show),
// starts and stops the run and shows it.
//
// The table lists the entries: the file, the output and the offset (edited in place, F2), on or off
// (Space), and the entry's state. The current list is added (a list with unsaved changes or without a
// file is saved first, after asking: a show plays files) or any V24 file; Delete removes the current
// entry, Ctrl+Up and Ctrl+Down move it. Start plays the enabled entries from the range's beginning
// (empty: the show's start) to its end (empty: the last cue), again and again with "Schleife" until
// Stopp. While it plays the window shows the running time and, per output, the cues sent, those
// lost, the lateness and its error. Stop, closing the window or destroying it end the run. Escape
// closes the window.
//
// With "Zeitcode folgen" the show runs on a timecode from outside instead of its own clock: each
// entry's time 0 falls at its tc_start (plus its offset, less the offset of the chase), range and
// loop do not apply, the state of the chase and the timecode heard are shown while it runs, and it
// runs until Stopp.
class TShowForm : public TToolWindow {
    Q_OBJECT

public:
    // registry gives the current document, its commands and the prompts.
    TShowForm(TMainController& registry, QWidget* parent);
    ~TShowForm() override;

    QTableView* Entries = nullptr;
    QPushButton* AddCurrentButton = nullptr;
    QPushButton* AddFileButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* UpButton = nullptr;
    QPushButton* DownButton = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* SaveAsButton = nullptr;
    QLineEdit* FromTime = nullptr;
    QLineEdit* ToTime = nullptr;
    QCheckBox* Loop = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* RunningTime = nullptr;
    QTableWidget* Outputs = nullptr;
    TChaseGroup* Chase = nullptr;

    [[nodiscard]] TShowEntriesModel& Model() const { return *m_model; }
    // The show file shown; empty for a new show.
    [[nodiscard]] const QString& FileName() const { return m_fileName; }

    // Adds the main window's list (saved first, after asking, when it has changes or no file); false
    // when nothing was added.
    bool AddCurrentList();
    // Adds the V24 file path; false (with the reason shown) when it is no V24 file.
    bool AddFile(const QString& path);
    // Opens the show file path in place of the entries; false (with the reason shown) when it cannot.
    bool OpenShow(const QString& path);
    // Writes the entries to path, which becomes the window's show file; false with the reason shown.
    bool SaveShow(const QString& path);
    // Asks about unsaved changes of the show; false means the caller stops.
    bool QuerySave();

    // Starts the enabled entries; false (and the reason shown) when nothing started.
    bool Start();
    // Ends the run, if any: every output is closed when this returns.
    void Stop();
    [[nodiscard]] bool Playing() const;
    // Where the list in file stands while the show plays it (an enabled entry of that file; its
    // offset taken off), in microseconds on the list's time axis; nothing when the show does not
    // play it.
    [[nodiscard]] std::optional<std::int64_t> PlayheadUs(const QString& file) const;

Q_SIGNALS:
    // The run started or ended.
    void PlayingChanged(bool playing);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseAndAddFile();
    void ChooseAndOpen();
    void Save();
    void ChooseAndSave();
    void RemoveCurrent();
    void MoveCurrent(int step);
    void ShowStatus(const TShowStatus& status);
    void Ended();
    void UpdateControls();
    void UpdateTitle();
    // The entry states: "aus", "bereit", "Datei fehlt"; while it plays the run's word.
    void UpdateStates();
    // A German reason when the entries cannot be written or played (an entry without an output).
    [[nodiscard]] QString EntriesFault() const;

    TMainController& m_registry;
    TShowEntriesModel* m_model = nullptr;
    // Declared before the run that reads its clock, so that it goes after it.
    std::unique_ptr<TTimecodeRun> m_chase;
    std::unique_ptr<TShowRun> m_run;
    bool m_chasing = false;
    // Why the source of the chase ended the run, shown once it has ended.
    QString m_chaseFailure;
    // The outputs that reported a fault in this run, with it: their entries show "Fehler".
    QHash<QString, QString> m_outputErrors;
    QString m_fileName;
    QPointer<QFileDialog> m_showOpenDialog;
    QPointer<QFileDialog> m_showSaveDialog;
    QPointer<QFileDialog> m_listDialog;
};
