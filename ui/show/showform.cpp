/*
 * The show window: a table of entries, each a V24 list file with an output, an offset and an
 * on/off switch, opened from and saved to .v24show files, plus the controls that play them
 * together through a TShowRun. Start reads the range fields or, when following timecode, places
 * the entries by timecode and lets a TTimecodeRun supply the run's clock. The run reports back
 * through Progressed, shown as running time, per-output counters and entry states, and through
 * Ended, which sets the final state text and raises any failure as an error. The table is locked
 * while playing. The main controller supplies the current document, its commands and the prompts
 * used for every question and error.
 */
#include "showform.h"

#include "cuedocument.h"
#include "cuetext.h"
#include "documentcommands.h"
#include "documentprompts.h"
#include "filedialogrun.h"
#include "gridtexts.h"
#include "maincontroller.h"
#include "serialline.h"
#include "showentriesmodel.h"
#include "showrun.h"
#include "v24format.h"
#include "wiretiming.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// One filter shared by the show open and save dialogs.
constexpr const char* ShowFilter = "Show-Dateien (*.v24show)";

// "0,12 ms" from microseconds, rounded half up.
QString LatenessText(std::int64_t us) {
    // Adding 5 before dividing by 10 counts in steps of 10 µs with halves rounded up: 124 µs gives
    // 12, and 125 µs gives 13.
    return QString::fromStdString(wiretiming::MillisecondsText((us + 5) / 10));
}

QFileDialog* MakeDialog(QWidget* parent, const QString& name, QFileDialog::AcceptMode mode,
                        const QString& filter, const QString& suffix) {
    // The dialog is a child of parent and is kept by the window, so each one keeps its folder and
    // selection from one use to the next.
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    // A desktop theme could otherwise put a native dialog in its place that behaves differently.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    // Opening needs a file that exists; saving accepts a new name and adds suffix when the typed
    // name has none.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(suffix);
    return dialog;
}

QString Chosen(QFileDialog* dialog) {
    if (dialog == nullptr || RunFileDialog(dialog) != QDialog::Accepted)
        return {};
    // The path keeps Qt's separators, because it goes straight into QFile and QFileInfo.
    return dialog->selectedFiles().value(0);
}

// The output cell is edited in the port field of the playback window: the serial ports, the
// network outputs, or anything typed.
class TOutputDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& /*index*/) const override {
        QComboBox* field = toolwindow::MakePortField(parent);
        field->setMinimumContentsLength(12);
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* field = static_cast<QComboBox*>(editor);
        // The entry's current output goes in as the edit text before the port list is refilled.
        field->setEditText(index.data(Qt::EditRole).toString());
        toolwindow::RefillPorts(field, true);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Whatever text the field holds is handed on; the model refuses an empty output, and the
        // cell then keeps its old value.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

} // namespace

// The model is owned through Qt parenting and the run through the unique_ptr; the run's signals
// are connected further down.
TShowForm::TShowForm(TMainController& registry, QWidget* parent)
    : TToolWindow(parent)
    , m_registry(registry)
    , m_model(new TShowEntriesModel(this))
    , m_run(std::make_unique<TShowRun>()) {
    setObjectName(QStringLiteral("ShowForm"));

    Entries = new QTableView(this);
    Entries->setObjectName(QStringLiteral("Entries"));
    Entries->setModel(m_model);
    Entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    Entries->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key typed on a cell opens its editor, so after adding a file, whose output cell becomes
    // current, typing replaces the output directly.
    Entries->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table instead of walking through its cells.
    Entries->setTabKeyNavigation(false);
    Entries->setItemDelegateForColumn(TShowEntriesModel::ColOutput, new TOutputDelegate(Entries));
    // The state takes what room is left; the other columns fit their usual texts.
    const int digit = fontMetrics().horizontalAdvance(u'0');
    Entries->horizontalHeader()->setStretchLastSection(true);
    Entries->horizontalHeader()->setSectionResizeMode(TShowEntriesModel::ColEnabled,
                                                      QHeaderView::ResizeToContents);
    Entries->setColumnWidth(TShowEntriesModel::ColFile, digit * 14);
    Entries->setColumnWidth(TShowEntriesModel::ColOutput, digit * 16);
    Entries->setColumnWidth(TShowEntriesModel::ColOffset, digit * 12);
    Entries->setWordWrap(false);
    // The filter handles Delete and Ctrl+Up/Down on the table; see eventFilter.
    Entries->installEventFilter(this);

    const auto button = [this](const QString& text, const QString& name) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(name);
        made->setAutoDefault(false);
        return made;
    };
    AddCurrentButton = button(QStringLiteral("&Aktuelle Liste"), QStringLiteral("AddCurrentButton"));
    AddCurrentButton->setToolTip(QStringLiteral("Die Datei der Liste im Hauptfenster hinzufügen"));
    AddFileButton = button(QStringLiteral("&Datei hinzufügen …"), QStringLiteral("AddFileButton"));
    RemoveButton = button(QStringLiteral("&Entfernen"), QStringLiteral("RemoveButton"));
    UpButton = button(QStringLiteral("Nach &oben"), QStringLiteral("UpButton"));
    DownButton = button(QStringLiteral("Nach u&nten"), QStringLiteral("DownButton"));
    OpenButton = button(QStringLiteral("Ö&ffnen …"), QStringLiteral("OpenButton"));
    SaveButton = button(QStringLiteral("&Speichern"), QStringLiteral("SaveButton"));
    SaveAsButton = button(QStringLiteral("Speichern &unter …"), QStringLiteral("SaveAsButton"));

    FromTime = new QLineEdit(this);
    FromTime->setObjectName(QStringLiteral("FromTime"));
    FromTime->setPlaceholderText(QStringLiteral("Anfang"));
    ToTime = new QLineEdit(this);
    ToTime->setObjectName(QStringLiteral("ToTime"));
    ToTime->setPlaceholderText(QStringLiteral("Ende"));
    Loop = new QCheckBox(QStringLiteral("Sch&leife"), this);
    Loop->setObjectName(QStringLiteral("Loop"));
    StartButton = button(QStringLiteral("Sta&rt"), QStringLiteral("StartButton"));
    StopButton = button(QStringLiteral("S&topp"), QStringLiteral("StopButton"));
    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->setWordWrap(true);
    RunningTime = new QLabel(this);
    RunningTime->setObjectName(QStringLiteral("RunningTime"));
    Chase = new TChaseGroup(this);
    Chase->Offset->setToolTip(QStringLiteral("Wird von jedem Zeitcode abgezogen: mit 01:00:00:00 beginnt ein "
                                             "Eintrag mit tc_start 00:00:00:00 bei 01:00:00:00"));

    Outputs = new QTableWidget(0, 5, this);
    Outputs->setObjectName(QStringLiteral("Outputs"));
    Outputs->setHorizontalHeaderLabels({QStringLiteral("Ausgang"), QStringLiteral("Gesendet"),
                                        QStringLiteral("Verloren"), QStringLiteral("Verspätung"),
                                        QStringLiteral("Fehler")});
    Outputs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Outputs->setTabKeyNavigation(false);
    Outputs->verticalHeader()->hide();
    Outputs->horizontalHeader()->setStretchLastSection(true);
    Outputs->setWordWrap(false);
    Outputs->setColumnWidth(0, digit * 16);
    Outputs->setColumnWidth(1, digit * 8);
    Outputs->setColumnWidth(2, digit * 8);
    // The lateness column is as wide as its longest expected text plus two digits.
    Outputs->setColumnWidth(
        3, fontMetrics().horizontalAdvance(QStringLiteral("größte 99,99 ms, 99. Perzentil 99,99 ms")) +
               digit * 2);

    auto* entriesLabel = new QLabel(QStringLiteral("E&inträge:"), this);
    entriesLabel->setBuddy(Entries);
    // The buttons below the table, so that the table has the window's width for its five columns.
    auto* editButtons = new QHBoxLayout;
    for (QPushButton* each : {AddCurrentButton, AddFileButton, RemoveButton, UpButton, DownButton})
        editButtons->addWidget(each);
    editButtons->addStretch(1);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(OpenButton);
    fileButtons->addWidget(SaveButton);
    fileButtons->addWidget(SaveAsButton);
    fileButtons->addStretch(1);

    auto* fromLabel = new QLabel(QStringLiteral("&Von:"), this);
    fromLabel->setBuddy(FromTime);
    auto* toLabel = new QLabel(QStringLiteral("&Bis:"), this);
    toLabel->setBuddy(ToTime);
    auto* range = new QHBoxLayout;
    range->addWidget(fromLabel);
    range->addWidget(FromTime);
    range->addWidget(toLabel);
    range->addWidget(ToTime);
    range->addWidget(Loop);
    range->addStretch(1);
    auto* runButtons = new QHBoxLayout;
    runButtons->addWidget(StartButton);
    runButtons->addWidget(StopButton);
    runButtons->addStretch(1);
    auto* progress = new QFormLayout;
    progress->addRow(QStringLiteral("Laufzeit:"), RunningTime);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(entriesLabel);
    layout->addWidget(Entries, 3);
    layout->addLayout(editButtons);
    layout->addLayout(fileButtons);
    layout->addLayout(range);
    layout->addWidget(Chase);
    layout->addLayout(runButtons);
    layout->addWidget(StateLabel);
    layout->addLayout(progress);
    layout->addWidget(Outputs, 2);
    // The first size is 64 digits wide by 30 lines high, in the window's font.
    resize(fontMetrics().horizontalAdvance(u'0') * 64, fontMetrics().height() * 30);

    // The three dialogs are made once here and reused by Chosen.
    m_showOpenDialog = MakeDialog(this, QStringLiteral("ShowOpenDialog"), QFileDialog::AcceptOpen,
                                  QString::fromLatin1(ShowFilter), QStringLiteral("v24show"));
    m_showSaveDialog = MakeDialog(this, QStringLiteral("ShowSaveDialog"), QFileDialog::AcceptSave,
                                  QString::fromLatin1(ShowFilter), QStringLiteral("v24show"));
    m_listDialog = MakeDialog(this, QStringLiteral("ShowListDialog"), QFileDialog::AcceptOpen,
                              QStringLiteral("V24/RS232 Dateien (*.v24)"), QStringLiteral("v24"));

    connect(AddCurrentButton, &QPushButton::clicked, this, [this] { AddCurrentList(); });
    connect(AddFileButton, &QPushButton::clicked, this, &TShowForm::ChooseAndAddFile);
    connect(RemoveButton, &QPushButton::clicked, this, &TShowForm::RemoveCurrent);
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    connect(OpenButton, &QPushButton::clicked, this, &TShowForm::ChooseAndOpen);
    connect(SaveButton, &QPushButton::clicked, this, &TShowForm::Save);
    connect(SaveAsButton, &QPushButton::clicked, this, &TShowForm::ChooseAndSave);
    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopButton, &QPushButton::clicked, this, &TShowForm::Stop);
    // Switching timecode following on or off changes whether the range fields and Loop can be
    // used.
    connect(Chase, &TChaseGroup::FollowingChanged, this, &TShowForm::UpdateControls);
    // The chase's fields between the range and Start.
    Chase->ChainTabOrder(Loop, StartButton);
    setTabOrder(StartButton, StopButton);
    // Enter in either range field starts the show, unless it already plays.
    for (QLineEdit* field : {FromTime, ToTime})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!Playing())
                Start();
        });
    connect(m_model, &TShowEntriesModel::ModifiedChanged, this, &TShowForm::UpdateTitle);
    // An edit in the table (an entry switched off, say) recomputes the state column. SetStates
    // signals dataChanged only when the texts differ, so the round trip ends there.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TShowForm::UpdateStates);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TShowForm::UpdateControls);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TShowForm::UpdateControls);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TShowForm::UpdateControls);
    connect(Entries->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TShowForm::UpdateControls);
    // Progressed drives the running time, the output table and the states; Ended sets the final
    // state.
    connect(m_run.get(), &TShowRun::Progressed, this, &TShowForm::ShowStatus);
    connect(m_run.get(), &TShowRun::Ended, this, &TShowForm::Ended);

    StateLabel->setText(QStringLiteral("Bereit."));
    RunningTime->setText(gridtexts::TimeText(0));
    UpdateTitle();
    UpdateControls();
}

TShowForm::~TShowForm() {
    // The run's end must not reach this window while it is taken apart.
    disconnect(m_run.get(), nullptr, this, nullptr);
    // The run stops before m_chase is dropped, because a run that follows timecode was started
    // with the chase's clock.
    m_run->Stop();
    m_chase.reset();
}

// ---- the entries ---------------------------------------------------------------------------------

bool TShowForm::AddCurrentList() {
    TCueDocument* document = m_registry.Document();
    TDocumentCommands* commands = m_registry.DocumentCommands();
    TDocumentPrompts* prompts = m_registry.Prompts();
    // Without a document, its commands or prompts, nothing is added.
    if (document == nullptr || commands == nullptr || prompts == nullptr)
        return false;
    // Any open cell edit is ended before the document's state is read.
    m_registry.EndCellEdit();
    if (document->Modified() || document->FileName().isEmpty()) {
        // A show plays files: what is only in the window would not be played.
        const QString question =
            document->FileName().isEmpty()
                ? QStringLiteral("Die Show spielt Dateien. Die Liste jetzt speichern ?")
                : QStringLiteral("Die Show spielt die Datei, wie sie gespeichert ist. Änderungen in %1 "
                                 "jetzt speichern ?")
                      .arg(document->FileName());
        switch (prompts->Confirm(question)) {
        case TDocumentPrompts::TAnswer::Yes:
            commands->Save();
            // Whether the save worked is read back from the document itself.
            if (document->Modified() || document->FileName().isEmpty())
                return false; // cancelled, or the save failed and said so
            break;
        case TDocumentPrompts::TAnswer::No:
            // The file as it was saved last, if there is one.
            if (document->FileName().isEmpty())
                return false;
            break;
        case TDocumentPrompts::TAnswer::Cancel:
            return false;
        }
    }
    // Reaching here, the document has a name, and the file is added as it stands on disk.
    return AddFile(document->FileName());
}

bool TShowForm::AddFile(const QString& path) {
    // The signature only: a list of a million cues is read once, when the show starts, which checks
    // it whole and refuses the show naming the entry.
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(qint64(v24::Signature.size()));
    if (head !=
        QByteArray(reinterpret_cast<const char*>(v24::Signature.data()), qsizetype(v24::Signature.size()))) {
        // The message depends on how the check failed: an open that failed names the file error;
        // anything else says the file is not a V24 file.
        if (m_registry.Prompts() != nullptr)
            m_registry.Prompts()->ShowError(file.error() != QFileDevice::NoError && !file.isOpen()
                                                ? QStringLiteral("%1 kann nicht gelesen werden: %2")
                                                      .arg(QDir::toNativeSeparators(path), file.errorString())
                                                : QStringLiteral("%1 ist keine V24-Datei; nicht hinzugefügt.")
                                                      .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    showfile::Entry entry;
    // Stored absolute; saving the show makes it relative where the file lies within the show's
    // folder.
    entry.file = QFileInfo(path).absoluteFilePath();
    // The output of the entry before is the likeliest for the next (a list per device is added
    // one after the other); the first port otherwise.
    const showfile::Show& show = m_model->Show();
    if (!show.entries.empty())
        entry.output = show.entries.back().output;
    else
        entry.output = toolwindow::OfferedPorts(playback::SerialLine::AvailablePorts()).value(0);
    const int row = m_model->Append(std::move(entry));
    // The new row's output cell becomes current, ready to be typed over.
    Entries->setCurrentIndex(m_model->index(row, TShowEntriesModel::ColOutput));
    UpdateStates();
    return true;
}

void TShowForm::ChooseAndAddFile() {
    const QString path = Chosen(m_listDialog);
    if (!path.isEmpty())
        AddFile(path);
}

void TShowForm::RemoveCurrent() {
    const int row = Entries->currentIndex().row();
    // The model's Remove does not look at the lock, so this check keeps the entries fixed while
    // they play.
    if (row < 0 || Playing())
        return;
    const int column = Entries->currentIndex().column();
    m_model->Remove(row);
    if (m_model->rowCount() > 0)
        Entries->setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1), std::max(column, 0)));
}

void TShowForm::MoveCurrent(int step) {
    const QModelIndex current = Entries->currentIndex();
    if (!current.isValid() || Playing())
        return;
    if (m_model->Move(current.row(), step))
        Entries->setCurrentIndex(m_model->index(current.row() + step, current.column()));
    // Up and Down are enabled according to the row the entry now stands on.
    UpdateControls();
}

QString TShowForm::EntriesFault() const {
    const showfile::Show& show = m_model->Show();
    // Only the first entry without an output is named; the rest are not checked.
    for (std::size_t i = 0; i < show.entries.size(); ++i) {
        if (show.entries[i].output.trimmed().isEmpty())
            return QStringLiteral("%1: es ist kein Ausgang angegeben.").arg(showfile::EntryName(show, i));
    }
    return {};
}

// ---- the show file -------------------------------------------------------------------------------

bool TShowForm::OpenShow(const QString& path) {
    showfile::Show show;
    const showfile::Result read = showfile::Read(path, show);
    // A failed read leaves the table and the file name as they were and shows the reason.
    if (!read) {
        if (m_registry.Prompts() != nullptr)
            m_registry.Prompts()->ShowError(read.reason);
        return false;
    }
    // SetShow resets the model and clears its modified flag, so the title loses its star.
    m_model->SetShow(std::move(show));
    m_fileName = QFileInfo(path).absoluteFilePath();
    // The first row's output cell is made current, as after adding a file.
    if (m_model->rowCount() > 0)
        Entries->setCurrentIndex(m_model->index(0, TShowEntriesModel::ColOutput));
    UpdateTitle();
    UpdateStates();
    return true;
}

bool TShowForm::SaveShow(const QString& path) {
    const auto fail = [this](const QString& reason) {
        if (m_registry.Prompts() != nullptr)
            m_registry.Prompts()->ShowError(reason);
        return false;
    };
    if (const QString fault = EntriesFault(); !fault.isEmpty())
        return fail(fault);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Relative names are the show file's folder's: taken over for the new place, and only once the
    // file is written, so that a failed Save as leaves the entries as they were.
    showfile::Show saved = TShowEntriesModel::MovedTo(m_model->Show(), QFileInfo(absolute).absolutePath());
    const showfile::Result written = showfile::Write(absolute, saved);
    if (!written)
        return fail(written.reason);
    // Saved puts the rewritten names into the table and clears the modified flag.
    m_model->Saved(std::move(saved));
    m_fileName = absolute;
    UpdateTitle();
    return true;
}

void TShowForm::ChooseAndOpen() {
    // Nothing is opened while the show plays. Unsaved changes are asked about first, and Cancel,
    // or a save that did not happen, keeps the current show.
    if (Playing() || !QuerySave())
        return;
    const QString path = Chosen(m_showOpenDialog);
    if (!path.isEmpty())
        OpenShow(path);
}

void TShowForm::Save() {
    // A show without a file name goes through Save as.
    if (m_fileName.isEmpty())
        ChooseAndSave();
    else
        SaveShow(m_fileName);
}

void TShowForm::ChooseAndSave() {
    const QString path = Chosen(m_showSaveDialog);
    if (!path.isEmpty())
        SaveShow(path);
}

bool TShowForm::QuerySave() {
    // With nothing changed, or no prompts to ask with, the changes may be dropped without asking.
    if (!m_model->Modified() || m_registry.Prompts() == nullptr)
        return true;
    const QString question = m_fileName.isEmpty()
                                 ? QStringLiteral("Änderungen an der Show speichern ?")
                                 : QStringLiteral("Änderungen in %1 speichern ?").arg(m_fileName);
    switch (m_registry.Prompts()->Confirm(question)) {
    case TDocumentPrompts::TAnswer::No:
        return true;
    case TDocumentPrompts::TAnswer::Cancel:
        return false;
    case TDocumentPrompts::TAnswer::Yes:
        break;
    }
    // The save can be cancelled in its dialog or fail; a model that is still modified then means
    // the caller must keep the show.
    Save();
    return !m_model->Modified();
}

// ---- the run -------------------------------------------------------------------------------------

bool TShowForm::Start() {
    // A second Start while the run is active does nothing.
    if (m_run->Active())
        return false;
    const auto refuse = [this](const QString& reason) {
        StateLabel->setText(QStringLiteral("Nicht gestartet."));
        if (m_registry.Prompts() != nullptr)
            m_registry.Prompts()->ShowError(reason);
        return false;
    };
    const bool chase = Chase->Following();
    // The range in show time; an empty field is the show's start or its last cue. Following
    // timecode, the timecode says where the show stands.
    std::optional<std::int32_t> bounds[2];
    const QLineEdit* fields[2] = {FromTime, ToTime};
    const QString names[2] = {QStringLiteral("Von"), QStringLiteral("Bis")};
    for (int i = 0; i < 2; ++i) {
        const QString text = fields[i]->text().trimmed();
        // While following timecode, both fields are skipped even if they hold text.
        if (text.isEmpty() || chase)
            continue;
        const cuetext::TimeRead read = cuetext::ReadOffset(text.toStdString());
        if (!read.Ok())
            return refuse(QStringLiteral("%1: %2").arg(names[i], QString::fromStdString(read.error)));
        bounds[i] = read.time;
    }
    // Equal bounds pass; only a Bis before Von is refused.
    if (bounds[0] && bounds[1] && *bounds[1] < *bounds[0])
        return refuse(QStringLiteral("Der Bereich endet vor seinem Anfang (Bis liegt vor Von)."));
    if (const QString fault = EntriesFault(); !fault.isEmpty())
        return refuse(fault);
    QString error;
    TTimecodeRequest request;
    // The run gets a copy, so any placing by timecode changes only what is played, never the
    // table.
    showfile::Show show = m_model->Show();
    // Each entry's time 0 falls at its tc_start: the show's time is the timecode (less the offset of
    // the chase), each list placed at its tc_start plus its own offset.
    if (chase &&
        (!Chase->Read(request, error) || !PlaceAtTimecodeStart(show, request, error, TChaseGroup::Labels())))
        return refuse(error);
    // Errors from an earlier run are cleared, so the states start from this run.
    m_outputErrors.clear();
    Outputs->setRowCount(0);
    // Every list read and checked before anything is sent; a fault refuses the whole show.
    if (!m_run->LoadShow(show, error))
        return refuse(error);
    playback::TransportOptions options;
    if (chase) {
        // The timecode run is made before the show starts; its callback reads the show's position
        // back from m_run.
        m_chase = std::make_unique<TTimecodeRun>(request);
        if (!m_chase->Start([this] { return m_run->PositionUs(); }, error))
            return refuse(error);
        options.clock = m_chase->Clock();
    }
    // Loop is passed as 0 and a single pass as 1; following timecode never loops.
    if (!m_run->Start(bounds[0], bounds[1], Loop->isChecked() && !chase ? 0 : 1, error, options)) {
        // The timecode run is stopped again when the show refuses to start.
        if (m_chase)
            m_chase->Stop();
        return refuse(error);
    }
    // m_chasing is set only once everything has started; PlayheadUs, ShowStatus and Ended read it.
    m_chasing = chase;
    if (chase) {
        Chase->ClearState();
        Chase->SetRunning(true);
    }
    for (const showfile::Entry& entry : m_model->Show().entries) {
        if (entry.enabled)
            toolwindow::RememberNetworkOutput(entry.output);
    }
    // The state text says which way the show runs.
    StateLabel->setText(chase ? QStringLiteral("Folgt Zeitcode.") : QStringLiteral("Spielt."));
    UpdateControls();
    Q_EMIT PlayingChanged(true);
    return true;
}

void TShowForm::Stop() {
    m_run->Stop();
}

bool TShowForm::Playing() const {
    return m_run->Active();
}

std::optional<std::int64_t> TShowForm::PlayheadUs(const QString& file) const {
    // Waiting for timecode, the show stands nowhere yet.
    if (!m_run->Active() || (m_chasing && m_chase->Status().state == playback::ClockReading::State::Waiting))
        return std::nullopt;
    const std::optional<std::int64_t> position = m_run->PositionUs();
    if (!position)
        return std::nullopt;
    // The show plays what it loaded at Start, which the table still shows (no edits while it plays).
    const showfile::Show& show = m_run->Show();
    const QString wanted = QFileInfo(file).absoluteFilePath();
    for (const showfile::Entry& entry : show.entries) {
        // Paths are compared in absolute form, and the first enabled entry with that file decides
        // the result.
        if (entry.enabled && QFileInfo(showfile::FilePath(show, entry)).absoluteFilePath() == wanted)
            return *position - std::int64_t(entry.offset) * 10000;
    }
    return std::nullopt;
}

void TShowForm::ShowStatus(const TShowStatus& status) {
    // The position is narrowed to 32 bits for FormatTime.
    RunningTime->setText(QString::fromStdString(cuetext::FormatTime(std::int32_t(status.position))));
    if (m_chasing) {
        Chase->ShowState(m_chase->Status());
        // The Active check makes the failure stop the run only once; later reports while it winds
        // down pass by.
        if (const QString failure = m_chase->Failure(); !failure.isEmpty() && m_run->Active()) {
            // The source went away: nothing more can follow it.
            m_chaseFailure = failure;
            // The rest of this report is skipped; Ended finds m_chaseFailure and reports it.
            m_run->Stop();
            return;
        }
    }
    // The output table has one row per output in the report, grown or cut to fit.
    if (Outputs->rowCount() != int(status.outputs.size()))
        Outputs->setRowCount(int(status.outputs.size()));
    const auto set = [this](int row, int column, const QString& text) {
        QTableWidgetItem* item = Outputs->item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            Outputs->setItem(row, column, item);
        }
        // A cell is written only when its text changed, so an unchanged cell is not touched on
        // every report.
        if (item->text() != text)
            item->setText(text);
        // The error column also carries its text as a tip, because the cells do not wrap.
        if (column == 4)
            item->setToolTip(text);
    };
    for (int row = 0; row < int(status.outputs.size()); ++row) {
        const TShowStatus::TOutput& output = status.outputs[std::size_t(row)];
        set(row, 0, output.output);
        set(row, 1, QString::number(output.sent));
        set(row, 2, QString::number(output.lost));
        set(row, 3,
            output.lateness.count > 0
                ? QStringLiteral("größte %1, 99. Perzentil %2")
                      .arg(LatenessText(output.lateness.maxUs), LatenessText(output.lateness.p99Us))
                : QStringLiteral("–"));
        set(row, 4, output.error);
    }
    // Errors are keyed by output name and rebuilt from each report, so an output that recovers
    // loses its Fehler state.
    m_outputErrors.clear();
    for (const TShowStatus::TOutput& output : status.outputs) {
        if (!output.error.isEmpty())
            m_outputErrors.insert(output.output, output.error);
    }
    UpdateStates();
}

void TShowForm::Ended() {
    // The detail is read first; it decides the state text and the error shown at the end.
    const playback::TransportStatus detail = m_run->Detail();
    if (m_chasing) {
        m_chasing = false;
        m_chase->Stop();
        // The last timecode heard stays; the state belongs to the run that ended.
        Chase->ShowEnded(m_chase->Status());
        Chase->SetRunning(false);
        // A lost timecode source is reported as an abort, and the transport's own state is not
        // looked at.
        if (!m_chaseFailure.isEmpty()) {
            const QString failure = std::exchange(m_chaseFailure, QString());
            StateLabel->setText(QStringLiteral("Abgebrochen."));
            UpdateControls();
            Q_EMIT PlayingChanged(false);
            if (m_registry.Prompts() != nullptr)
                m_registry.Prompts()->ShowError(failure);
            return;
        }
    }
    switch (detail.state) {
    case playback::TransportState::Finished:
        // The count is of outputs with an error in the last report, not of entries.
        if (m_outputErrors.isEmpty())
            StateLabel->setText(QStringLiteral("Fertig: alle Cues sind gesendet."));
        else if (m_outputErrors.size() == 1)
            StateLabel->setText(QStringLiteral("Fertig; ein Ausgang hatte einen Fehler."));
        else
            StateLabel->setText(
                QStringLiteral("Fertig; %1 Ausgänge hatten Fehler.").arg(m_outputErrors.size()));
        break;
    case playback::TransportState::Failed:
        StateLabel->setText(QStringLiteral("Abgebrochen."));
        break;
    // Any other end, such as Stop, is shown as halted.
    default:
        StateLabel->setText(QStringLiteral("Angehalten."));
        break;
    }
    UpdateControls();
    Q_EMIT PlayingChanged(false);
    // Every output failed: said as the playback window says it; single faults stand in the table.
    if (detail.state == playback::TransportState::Failed && m_registry.Prompts() != nullptr)
        m_registry.Prompts()->ShowError(detail.error);
}

void TShowForm::UpdateStates() {
    QStringList states;
    const showfile::Show& show = m_model->Show();
    const bool playing = m_run->Active();
    for (const showfile::Entry& entry : show.entries) {
        // The order gives precedence: off, then an error on the entry's output, then playing, then
        // a missing file (checked only while stopped), then ready.
        if (!entry.enabled)
            states += QStringLiteral("aus");
        else if (m_outputErrors.contains(entry.output))
            states += QStringLiteral("Fehler");
        else if (playing)
            states += QStringLiteral("spielt");
        else if (!QFileInfo::exists(showfile::FilePath(show, entry)))
            states += QStringLiteral("Datei fehlt");
        else
            states += QStringLiteral("bereit");
    }
    m_model->SetStates(states);
}

// ---- the window ----------------------------------------------------------------------------------

void TShowForm::UpdateTitle() {
    QString title = QStringLiteral("Show");
    // For example, an unsaved change to a.v24show gives the title "Show – a.v24show *".
    if (!m_fileName.isEmpty())
        title += QStringLiteral(" – ") + QFileInfo(m_fileName).fileName();
    if (m_model->Modified())
        title += QStringLiteral(" *");
    setWindowTitle(title);
}

void TShowForm::UpdateControls() {
    const bool playing = Playing();
    const int row = Entries->currentIndex().row();
    const int rows = m_model->rowCount();
    AddCurrentButton->setEnabled(!playing);
    AddFileButton->setEnabled(!playing);
    RemoveButton->setEnabled(!playing && row >= 0);
    UpButton->setEnabled(!playing && row > 0);
    DownButton->setEnabled(!playing && row >= 0 && row + 1 < rows);
    OpenButton->setEnabled(!playing);
    // The table is locked exactly while the show plays.
    m_model->SetLocked(playing);
    // Following timecode, the timecode says where the show stands: no range, no loop.
    const bool ranged = !playing && !Chase->Following();
    FromTime->setEnabled(ranged);
    ToTime->setEnabled(ranged);
    Loop->setEnabled(ranged);
    // Start needs at least one entry.
    StartButton->setEnabled(!playing && rows > 0);
    StopButton->setEnabled(playing);
    // The states follow too, because the switch between playing and stopped changes them.
    UpdateStates();
}

bool TShowForm::eventFilter(QObject* watched, QEvent* event) {
    // The table's own keys; an open editor has the focus and keeps its keys.
    if (watched == Entries && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Delete removes the entry; Delete with a modifier goes on to the table.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            RemoveCurrent();
            return true;
        }
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::ControlModifier) {
            MoveCurrent(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    // All other events go to the base class's filter.
    return TToolWindow::eventFilter(watched, event);
}

void TShowForm::closeEvent(QCloseEvent* event) {
    // Any close stops the run; unsaved changes are not asked about here.
    Stop();
    QWidget::closeEvent(event);
}
