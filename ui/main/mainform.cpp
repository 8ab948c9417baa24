#include "mainform.h"

#include "applicationtitle.h"
#include "autosave.h"
#include "collisionmarks.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "cuetext.h"
#include "documentcommands.h"
#include "imagelist.h"
#include "inifile.h"
#include "longwork.h"
#include "maincontroller.h"
#include "showcommands.h"
#include "statefolder.h"
#include "statusbar.h"
#include "timelinehost.h"
#include "toolbar.h"
#include "toolcommands.h"
#include "windowcommands.h"
#include "windowprompts.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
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

// A recovery copy that could not be written (a full disk, a folder that cannot be made): said once,
// without a modal box that would break into an edit, since the user can go on working and save.
void ShowCopyFailure(QWidget* parent, const QString& error) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Fehler"),
        QStringLiteral("Die Wiederherstellungskopie der ungespeicherten Änderungen kann nicht geschrieben "
                       "werden: %1\n\nBis das wieder gelingt, bewahrt nur Speichern die Änderungen vor "
                       "einem Absturz.")
            .arg(error),
        QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("RecoveryCopyFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating); // keys typed meanwhile stay with the edit
    box->show();
}

// While the grid still learns a long list's rows in pieces, a key makes them all known first, so that
// Ctrl+End, Page Down and the like move in the whole list, not in the part known so far.
class TCatchUpOnKeys final : public QObject {
public:
    TCatchUpOnKeys(TCueTableModel& model, QObject* parent)
        : QObject(parent)
        , m_model(model) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            m_model.Growing())
            m_model.CatchUp();
        return QObject::eventFilter(watched, event);
    }

private:
    TCueTableModel& m_model;
};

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

// [Recovery] AutosaveSeconds in the INI file: how long after a change the recovery copy is written.
const QString RecoverySection = QStringLiteral("Recovery");
const QString AutosaveKey = QStringLiteral("AutosaveSeconds");
constexpr int MaxAutosaveSeconds = 24 * 60 * 60;

int AutosaveIntervalMs(const QString& iniPath) {
    const int seconds = TIniFile(iniPath).ReadInteger(RecoverySection, AutosaveKey,
                                                      recovery::TDocumentAutosave::DefaultIntervalMs / 1000);
    if (seconds < 1 || seconds > MaxAutosaveSeconds)
        return recovery::TDocumentAutosave::DefaultIntervalMs;
    return seconds * 1000;
}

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

    m_controller = std::make_unique<TMainController>(*this, *Grid);
    m_controller->setObjectName(QStringLiteral("Controller"));
    // Timing check, playback, recording: the tool windows and the commands that open them.
    m_windows = std::make_unique<TWindowCommands>(*m_controller);
    // Several lists on their outputs at once: the show window.
    m_show = new TShowCommands(*m_controller);
    // Shift, stretch, go to a time, find and replace, checksums: commands of the controller.
    new TToolCommands(*m_controller);
    setAcceptDrops(true);
    BindDocumentCommands();
    connect(BtnExit, &QToolButton::clicked, this, &TMainForm::BtnExitClick);
    connect(BtnIns, &QToolButton::clicked, m_controller.get(), &TMainController::BtnInsClick);
    connect(BtnDel, &QToolButton::clicked, m_controller.get(), &TMainController::BtnDelClick);
    connect(BtnSort, &QToolButton::clicked, m_controller.get(), &TMainController::BtnSortClick);
    BindDialogCommands();
}

TMainForm::TDocumentParts::TDocumentParts(TMainForm& form)
    : form(form)
    , document(std::make_unique<TCueDocument>())
    , commands(std::make_unique<TDocumentCommands>(*document, *form.m_prompts))
    , marks(std::make_unique<TCollisionMarks>(*document))
    , model(std::make_unique<TCueTableModel>(*document)) {
    commands->BeforeWrite = [&form] { form.EndCellEdit(); };
    commands->RunLong = [&form](const QString& text, const std::function<void()>& work,
                                std::atomic<bool>* cancel) {
        RunLongWork(&form, text, work, form.m_longWorkDelayMs, cancel);
    };
    // The grid learns of a long list's rows in pieces; the open ends once it knows them all, the
    // other windows painted meanwhile and input still held back. The grid waits: each paint would
    // place every row it knows of again, and it paints once at the end.
    commands->AfterRead = [this] {
        if (!model->Growing())
            return;
        this->form.Grid->setUpdatesEnabled(false);
        while (model->Growing())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        this->form.Grid->setUpdatesEnabled(true);
    };
    model->SetMarks(marks.get());
    form.Grid->setModel(model.get());
    form.Grid->installEventFilter(new TCatchUpOnKeys(*model, model.get()));
    form.m_controller->Attach(*document, *commands, *form.m_prompts, *marks, *model);
    timeline = std::make_unique<TTimelineHost>(
        *form.m_controller, *qobject_cast<QBoxLayout*>(form.centralWidget()->layout()), *document, *marks);
    // The strip follows the playhead of each playback window.
    connect(form.m_windows.get(), &TWindowCommands::PlaybackWindowMade, timeline.get(),
            &TTimelineHost::FollowPlayback);
    autosave = std::make_unique<recovery::TDocumentAutosave>(*document, recovery::StateFolder(),
                                                             AutosaveIntervalMs(form.m_iniPath));
    autosave->Stamp = [this](const QString& name) { return commands->StampFor(name); };
    autosave->Failed = [this](const QString& error) { ShowCopyFailure(&this->form, error); };
    // And a show's, while it plays the document's file.
    connect(form.m_show, &TShowCommands::ShowWindowMade, timeline.get(), &TTimelineHost::FollowShow);
}

TMainForm::TDocumentParts::~TDocumentParts() {
    // First: it reads the document, and its copy goes with a normal end.
    autosave.reset();
    // The tool windows read the document: they go first, a playback ended. Then the strip, which
    // reads the marks; the grid shows nothing once the document goes, an open edit dies with it.
    form.m_controller->Detach();
    timeline.reset();
    form.Grid->setModel(nullptr);
}

void TMainForm::FormCreate() {
    m_parts = std::make_unique<TDocumentParts>(*this);
    BindDocument();
    UpdateStatusBar();
    UpdateCaption();
    RestoreGeometry();
}

void TMainForm::FormDestroy() {
    m_formDestroyed = true;
    StoreGeometry();
    m_parts.reset();
}

void TMainForm::BtnExitClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    // The show's unsaved entries are asked about too; its run ends with the window.
    if (canClose)
        canClose = m_show->QueryClose();
    event->setAccepted(canClose);
    if (canClose)
        m_windows->CloseWindows();
}

TCueDocument* TMainForm::Document() const {
    return m_parts ? m_parts->document.get() : nullptr;
}

TCollisionMarks* TMainForm::Marks() const {
    return m_parts ? m_parts->marks.get() : nullptr;
}

TCueTableModel* TMainForm::Model() const {
    return m_parts ? m_parts->model.get() : nullptr;
}

recovery::TDocumentAutosave* TMainForm::Autosave() const {
    return m_parts ? m_parts->autosave.get() : nullptr;
}

bool TMainForm::Modified() const {
    return Document() != nullptr && Document()->Modified();
}

const QString& TMainForm::FileName() const {
    static const QString none;
    return Document() != nullptr ? Document()->FileName() : none;
}

// The document announces a change of either; the status bar and caption follow there.
void TMainForm::SetModified(bool Value) {
    if (Document() != nullptr)
        Document()->SetModified(Value);
}

void TMainForm::SetFileName(const QString& Value) {
    if (Document() != nullptr)
        Document()->SetFileName(Value);
}

void TMainForm::SetLongWorkDelay(int ms) {
    m_longWorkDelayMs = ms;
}

void TMainForm::BindDocument() {
    TCueDocument* document = Document();
    // The rows themselves reach the grid through its model; here the status bar and the commands
    // follow each step once.
    connect(document, &TCueDocument::ListChanged, this, [this](const TCueChange& change) {
        if (change.removed != change.inserted)
            UpdateStatusBar();
    });
    connect(document, &TCueDocument::ListReset, this, &TMainForm::UpdateStatusBar);
    connect(document, &TCueDocument::SettingsChanged, this, &TMainForm::UpdateStatusBar);
    connect(document, &TCueDocument::ModifiedChanged, this, &TMainForm::UpdateStatusBar);
    connect(document, &TCueDocument::FileNameChanged, this, &TMainForm::UpdateCaption);
}

void TMainForm::UpdateStatusBar() {
    const TCueDocument* document = Document();
    const int count = document != nullptr ? document->Count() : 0;
    const std::uint8_t s = document != nullptr ? document->Settings() : TV24List::DefaultSettings;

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

TDocumentPrompts& TMainForm::Prompts() const {
    return *m_prompts;
}

void TMainForm::SetPrompts(TDocumentPrompts* prompts) {
    m_prompts->SetTarget(prompts);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    m_controller->DragEnter(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    m_controller->DragMove(event);
}

void TMainForm::dropEvent(QDropEvent* event) {
    m_controller->Drop(event);
}
