#include "mainform.h"

#include "applicationtitle.h"
#include "collisionmarks.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "cuetext.h"
#include "documentcommands.h"
#include "imagelist.h"
#include "longwork.h"
#include "playbackform.h"
#include "statusbar.h"
#include "timingform.h"
#include "toolbar.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QMenu>
#include <QPalette>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <optional>

// The pictures live in this static library; a reference from code makes the linker keep them.
static void InitIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace {

// Picture files of the image list, in index order.
const QList<QString> ImagePaths = {
    QStringLiteral(":/icons/saveas.svg"),     QStringLiteral(":/icons/info.svg"),
    QStringLiteral(":/icons/new.svg"),        QStringLiteral(":/icons/open.svg"),
    QStringLiteral(":/icons/save.svg"),       QStringLiteral(":/icons/exit.svg"),
    QStringLiteral(":/icons/sort.svg"),       QStringLiteral(":/icons/options.svg"),
    QStringLiteral(":/icons/insertline.svg"), QStringLiteral(":/icons/deleteline.svg"),
};

const QList<int> StatusPanelWidths = {100, 75, 40, 70, 65, 100};

// Client size that gives the designed outer size of 500 x 266 under a usual frame and caption.
constexpr int DesignClientWidth = 492;
constexpr int DesignClientHeight = 239;

QString Text(std::string_view latin1) {
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

QFileDialog* CreateFileDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent);
    // A desktop theme could otherwise put a native dialog in its place that behaves differently.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("V24/RS232 Dateien (*.v24)"));
    dialog->setDefaultSuffix(QStringLiteral("v24"));
    return dialog;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : TMainForm(DefaultIniPath(), parent) {}

TMainForm::TMainForm(const QString& iniPath, QWidget* parent)
    : QMainWindow(parent)
    , m_iniPath(iniPath) {
    CreateComponents();
    FormCreate();
}

TMainForm::~TMainForm() {
    // An edit still open dies with the document; the grid, destroyed after our members, must not
    // hand it to them.
    Grid->OnGetEditMask = nullptr;
    Grid->OnGetEditText = nullptr;
    Grid->OnSetEditText = nullptr;
    Grid->OnAfterEdit = nullptr;
    Grid->OnKeyDown = nullptr;
    Grid->OnRangeChanged = nullptr;
    // The grid's current cell may still move while the children go; this object is gone by then.
    if (Grid->selectionModel() != nullptr)
        disconnect(Grid->selectionModel(), nullptr, this, nullptr);
    // No exception may leave a destructor; a failed write can only be logged here.
    if (!m_formDestroyed) {
        try {
            FormDestroy();
        } catch (const std::exception& error) {
            qWarning("%s", error.what());
        }
    }
}

void TMainForm::CreateComponents() {
    // 11 pixels are 8 points at 96 dpi; a pixel size keeps the window's layout at other densities.
    // Fontconfig would answer the missing MS Sans Serif with a much wider face; name narrow ones next.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    InitIcons();
    ImageList = std::make_unique<TImageList>(ImagePaths);
    OpenDialog = CreateFileDialog(this, QFileDialog::AcceptOpen);
    SaveDialog = CreateFileDialog(this, QFileDialog::AcceptSave);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new TToolBar(client);
    BtnNew = ToolBar1->AddButton(5, QStringLiteral("Neu"), 2, *ImageList);
    BtnOpen = ToolBar1->AddButton(28, QStringLiteral("Öffnen"), 3, *ImageList);
    BtnSave = ToolBar1->AddButton(51, QStringLiteral("Sichern"), 4, *ImageList);
    BtnSaveAs = ToolBar1->AddButton(74, QStringLiteral("Sichern als"), 0, *ImageList);
    ToolButton5 = ToolBar1->AddDivider(97, 36);
    BtnSort = ToolBar1->AddButton(133, QStringLiteral("Sortiere"), 6, *ImageList);
    BtnOptions = ToolBar1->AddButton(156, QStringLiteral("Einstellungen"), 7, *ImageList);
    ToolButton1 = ToolBar1->AddDivider(179, 36);
    BtnIns = ToolBar1->AddButton(215, QStringLiteral("Zeile einfügen"), 8, *ImageList);
    BtnDel = ToolBar1->AddButton(238, QStringLiteral("Zeile entfernen"), 9, *ImageList);
    ToolButton4 = ToolBar1->AddDivider(261, 38);
    BtnInfo = ToolBar1->AddButton(299, QStringLiteral("Info"), 1, *ImageList);
    BtnExit = ToolBar1->AddButton(322, QStringLiteral("Exit"), 5, *ImageList);
    layout->addWidget(ToolBar1);

    Grid = new TCueGrid(client);
    Grid->OnGetEditMask = [this](int col, int row, QString& mask) { GridGetEditMask(col, row, mask); };
    Grid->OnGetEditText = [this](int col, int row, QString& text) { GridGetEditText(col, row, text); };
    Grid->OnSetEditText = [this](int col, int row, const QString& text) { GridSetEditText(col, row, text); };
    Grid->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { GridKeyDown(key, shift); };
    layout->addWidget(Grid, 1);

    StatusBar = new TStatusBar(client, StatusPanelWidths);
    layout->addWidget(StatusBar);

    // Names as in the design, for tests and for finding a component while debugging.
    const std::pair<QObject*, const char16_t*> names[] = {
        {ToolBar1, u"ToolBar1"},
        {OpenDialog, u"OpenDialog"},
        {SaveDialog, u"SaveDialog"},
        {BtnNew, u"BtnNew"},
        {BtnOpen, u"BtnOpen"},
        {BtnSave, u"BtnSave"},
        {BtnSaveAs, u"BtnSaveAs"},
        {ToolButton5, u"ToolButton5"},
        {BtnInfo, u"BtnInfo"},
        {BtnExit, u"BtnExit"},
        {Grid, u"Grid"},
        {StatusBar, u"StatusBar"},
        {ToolButton1, u"ToolButton1"},
        {BtnSort, u"BtnSort"},
        {BtnOptions, u"BtnOptions"},
        {BtnIns, u"BtnIns"},
        {BtnDel, u"BtnDel"},
        {ToolButton4, u"ToolButton4"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromUtf16(name));

    setCentralWidget(client);
    resize(DesignClientWidth, DesignClientHeight);

    CreateActions();
    BindDocumentCommands();
    connect(BtnExit, &QToolButton::clicked, this, &TMainForm::BtnExitClick);
    connect(BtnIns, &QToolButton::clicked, this, &TMainForm::BtnInsClick);
    connect(BtnDel, &QToolButton::clicked, this, &TMainForm::BtnDelClick);
    connect(BtnSort, &QToolButton::clicked, this, &TMainForm::BtnSortClick);
    BindDialogCommands();
}

void TMainForm::FormCreate() {
    m_document = std::make_unique<TCueDocument>();
    CueList = &m_document->List();
    m_commands = std::make_unique<TDocumentCommands>(*m_document, *m_prompts);
    m_commands->BeforeWrite = [this] { EndCellEdit(); };
    m_marks = std::make_unique<TCollisionMarks>(*m_document);
    m_model = new TCueTableModel(*m_document, this);
    m_model->SetMarks(m_marks.get());
    Grid->setModel(m_model);
    m_commands->RunLong = [this](const QString& text, const std::function<void()>& work) {
        RunLongWork(this, text, work, LongWorkDelayMs);
    };
    BindDocument();
    UpdateStatusBar();
    UpdateCaption();
    RestoreGeometry();
}

void TMainForm::FormDestroy() {
    m_formDestroyed = true;
    StoreGeometry();
    // The command windows read the document: they go first, a playback ended.
    delete m_playbackForm;
    m_playbackForm = nullptr;
    delete m_timingForm;
    m_timingForm = nullptr;
    // The grid shows nothing once the document goes; an open edit dies with it.
    Grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_marks.reset();
    m_commands.reset();
    CueList = nullptr;
    m_document.reset();
    UpdateActions();
}

void TMainForm::BtnExitClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    if (canClose) {
        EndPlayback();
        if (m_playbackForm)
            m_playbackForm->close();
        if (m_timingForm)
            m_timingForm->close();
    }
}

bool TMainForm::Modified() const {
    return m_document && m_document->Modified();
}

const QString& TMainForm::FileName() const {
    static const QString none;
    return m_document ? m_document->FileName() : none;
}

// The document announces a change of either; the status bar and caption follow there.
void TMainForm::SetModified(bool Value) {
    if (m_document)
        m_document->SetModified(Value);
}

void TMainForm::SetFileName(const QString& Value) {
    if (m_document)
        m_document->SetFileName(Value);
}

void TMainForm::CreateActions() {
    // Shortcuts of the actions added to the window work wherever the focus is in it. Insert and Delete
    // are the grid's own keys (GridKeyDown, also inside an open editor): their actions live in the
    // menu only, which shows the key without taking it.
    auto make = [this](const QString& text, const QList<QKeySequence>& keys, bool windowWide) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutVisibleInContextMenu(true);
        if (windowWide)
            addAction(action);
        return action;
    };
    UndoAction = make(QStringLiteral("Rückgängig"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, true);
    RedoAction =
        make(QStringLiteral("Wiederholen"),
             {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, true);
    InsertLineAction = make(QStringLiteral("Zeile einfügen"), {QKeySequence(Qt::Key_Insert)}, false);
    DeleteLineAction = make(QStringLiteral("Zeile löschen"), {QKeySequence(Qt::Key_Delete)}, false);
    SortAction = make(QStringLiteral("Sortieren"), {}, true);
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    RedoAction->setObjectName(QStringLiteral("RedoAction"));
    InsertLineAction->setObjectName(QStringLiteral("InsertLineAction"));
    DeleteLineAction->setObjectName(QStringLiteral("DeleteLineAction"));
    SortAction->setObjectName(QStringLiteral("SortAction"));
    TimingAction = make(QStringLiteral("Zeitprüfung"), {QKeySequence(Qt::Key_F7)}, true);
    PlayAction = make(QStringLiteral("Abspielen"), {QKeySequence(Qt::Key_F5)}, true);
    TimingAction->setObjectName(QStringLiteral("TimingAction"));
    PlayAction->setObjectName(QStringLiteral("PlayAction"));
    connect(TimingAction, &QAction::triggered, this, &TMainForm::TimingClick);
    connect(PlayAction, &QAction::triggered, this, &TMainForm::PlayClick);
    connect(UndoAction, &QAction::triggered, this, &TMainForm::UndoClick);
    connect(RedoAction, &QAction::triggered, this, &TMainForm::RedoClick);
    connect(InsertLineAction, &QAction::triggered, this, &TMainForm::BtnInsClick);
    connect(DeleteLineAction, &QAction::triggered, this, &TMainForm::BtnDelClick);
    connect(SortAction, &QAction::triggered, this, &TMainForm::BtnSortClick);

    // The context menu: history, then lines (the clipboard commands go between them).
    GridMenu = new QMenu(Grid);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    GridMenu->addAction(UndoAction);
    GridMenu->addAction(RedoAction);
    GridMenu->addSeparator();
    GridMenu->addAction(InsertLineAction);
    GridMenu->addAction(DeleteLineAction);
    GridMenu->addSeparator();
    GridMenu->addAction(SortAction);
    GridMenu->addSeparator();
    GridMenu->addAction(TimingAction);
    GridMenu->addAction(PlayAction);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A click on a row makes it current first, so the line commands act where the menu opened.
        const QModelIndex index = Grid->indexAt(at);
        const int row = index.row() + 1;
        const bool inRange = Grid->HasRange() && row >= Grid->RangeFirst() && row <= Grid->RangeLast();
        if (index.isValid() && !Grid->EditorMode() && !inRange) {
            Grid->SetRow(index.row() + 1);
            Grid->SetCol(index.column());
        }
        UpdateActions();
        GridMenu->popup(Grid->viewport()->mapToGlobal(at));
    });
    CreateClipboardActions();
}

void TMainForm::UpdateActions() {
    const bool open = m_document != nullptr;
    const int index = Grid->Row() - 1;
    // An open edit counts: ending it makes a step to undo.
    UndoAction->setEnabled(open && (m_document->CanUndo() || Grid->EditorMode()));
    RedoAction->setEnabled(open && m_document->CanRedo());
    InsertLineAction->setEnabled(open && index >= 0 && index <= m_document->Count());
    DeleteLineAction->setEnabled(open && index >= 0 && index < m_document->Count());
    SortAction->setEnabled(open);
    TimingAction->setEnabled(open);
    PlayAction->setEnabled(open);
    UpdateClipboardActions();
}

void TMainForm::BindDocument() {
    TCueDocument* document = m_document.get();
    // The rows themselves reach the grid through its model; here the status bar and the commands
    // follow each step once.
    connect(document, &TCueDocument::ListChanged, this, [this](const TCueChange& change) {
        if (change.removed != change.inserted)
            UpdateStatusBar();
        UpdateActions();
    });
    connect(document, &TCueDocument::ListAboutToBeReset, this, [this] {
        // New and Open: what plays belongs to the document that goes.
        EndPlayback();
    });
    connect(document, &TCueDocument::ListReset, this, [this] {
        UpdateStatusBar();
        UpdateActions();
    });
    connect(document, &TCueDocument::SettingsChanged, this, &TMainForm::UpdateStatusBar);
    connect(document, &TCueDocument::ModifiedChanged, this, &TMainForm::UpdateStatusBar);
    connect(document, &TCueDocument::FileNameChanged, this, &TMainForm::UpdateCaption);
    connect(document, &TCueDocument::HistoryChanged, this, &TMainForm::UpdateActions);
    // The line commands depend on the current row.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &TMainForm::UpdateActions,
            Qt::UniqueConnection);
    UpdateActions();
}

void TMainForm::UpdateStatusBar() {
    const int count = CueList ? CueList->Count() : 0;
    const std::uint8_t s = CueList ? CueList->Settings : TV24List::DefaultSettings;

    StatusBar->SetPanelText(0, u' ' + QString::number(count) +
                                   (count == 1 ? QStringLiteral(" Cue") : QStringLiteral(" Cues")));
    StatusBar->SetPanelText(5, Modified() ? QStringLiteral(" <geändert> ") : QString());
    const std::optional<std::array<std::string_view, 4>> parts = cuetext::SettingsParts(s);
    for (int panel = 1; panel <= 4; ++panel)
        StatusBar->SetPanelText(panel,
                                parts ? Text((*parts)[static_cast<std::size_t>(panel - 1)]) : QString());
}

void TMainForm::UpdateCaption() {
    setWindowTitle(u' ' + ApplicationTitle() + QStringLiteral("   <") + FileName() + QStringLiteral("> "));
}

QString TMainForm::StatusText(int panel) const {
    return StatusBar->PanelText(panel);
}

// ---- the wire: collision marks, the timing check's window, playback ----

QColor TMainForm::CollisionColor() {
    return TCueTableModel::CollisionColor();
}

void TMainForm::TimingClick() {
    if (!m_document)
        return;
    if (!m_timingForm) {
        m_timingForm = new TTimingForm(*m_document, *m_marks, this);
        connect(m_timingForm, &TTimingForm::GoToLine, this, &TMainForm::GoToLine);
    }
    m_timingForm->show();
    m_timingForm->raise();
    m_timingForm->activateWindow();
}

void TMainForm::PlayClick() {
    if (!m_document)
        return;
    if (!m_playbackForm) {
        m_playbackForm = new TPlaybackForm(
            *m_document, [this] { return Grid->Row() - 1; }, this);
        // The line sent is marked in the grid and followed while the user leaves the grid alone; the
        // current cell and the range stay the user's.
        connect(m_playbackForm, &TPlaybackForm::PlayingLine, this, [this](int index) {
            if (m_model == nullptr)
                return;
            m_model->SetPlayingLine(index);
            if (index >= 0 && index == m_model->PlayingLine())
                Grid->FollowRow(index + 1);
        });
        connect(m_playbackForm, &TPlaybackForm::PlayingChanged, this, [this](bool playing) {
            if (!playing && m_model != nullptr)
                m_model->SetPlayingLine(-1);
        });
    } else if (!m_playbackForm->Playing()) {
        m_playbackForm->RefreshPorts();
    }
    m_playbackForm->show();
    m_playbackForm->raise();
    m_playbackForm->activateWindow();
}

void TMainForm::EndPlayback() {
    if (m_playbackForm)
        m_playbackForm->Stop();
}

void TMainForm::GoToLine(int index) {
    if (!m_document || index < 0 || index >= m_document->Count())
        return;
    Grid->SetRow(index + 1);
    Grid->scrollTo(Grid->currentIndex());
    activateWindow();
    Grid->setFocus();
}
