#include "maincontroller.h"

#include "cuedocument.h"
#include "cuegrid.h"
#include "documentcommands.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <utility>

TMainController::TMainController(QWidget& window, TCueGrid& grid)
    : QObject(&window)
    , m_window(window)
    , m_grid(grid) {
    MakeGridMenu();
    DeclareLineCommands();
    DeclareClipboardCommands();
    m_grid.OnGetEditMask = [this](int col, int row, QString& mask) { GridGetEditMask(col, row, mask); };
    m_grid.OnGetEditText = [this](int col, int row, QString& text) { GridGetEditText(col, row, text); };
    m_grid.OnSetEditText = [this](int col, int row, const QString& text) { GridSetEditText(col, row, text); };
    m_grid.OnKeyDown = [this](int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
    m_grid.OnRangeChanged = [this] { UpdateActions(); };
}

TMainController::~TMainController() {
    // An edit still open dies with the document; the grid, destroyed after this object, must not hand
    // it over here.
    m_grid.OnGetEditMask = nullptr;
    m_grid.OnGetEditText = nullptr;
    m_grid.OnSetEditText = nullptr;
    m_grid.OnAfterEdit = nullptr;
    m_grid.OnKeyDown = nullptr;
    m_grid.OnRangeChanged = nullptr;
    if (m_grid.selectionModel() != nullptr)
        disconnect(m_grid.selectionModel(), nullptr, this, nullptr);
}

void TMainController::Attach(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                             TCollisionMarks& marks, TCueTableModel& model) {
    m_document = &document;
    m_commands = &commands;
    m_prompts = &prompts;
    m_marks = &marks;
    m_model = &model;
    // The commands depend on the history, the list's length and the current row.
    connect(&document, &TCueDocument::HistoryChanged, this, &TMainController::UpdateActions);
    connect(&document, &TCueDocument::ListChanged, this, &TMainController::UpdateActions);
    connect(&document, &TCueDocument::ListReset, this, &TMainController::UpdateActions);
    if (m_grid.selectionModel() != nullptr)
        connect(m_grid.selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TMainController::UpdateActions, Qt::UniqueConnection);
    Q_EMIT Attached();
    UpdateActions();
}

void TMainController::Detach() {
    Q_EMIT Detaching();
    if (m_document != nullptr)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = nullptr;
    m_commands = nullptr;
    m_marks = nullptr;
    m_model = nullptr;
    UpdateActions();
}

// ---- the registry ----

QAction* TMainController::Declare(const TCommand& command, QObject& owner) {
    auto* action = new QAction(command.text, this);
    action->setObjectName(command.name);
    action->setShortcuts(command.keys);
    action->setShortcutVisibleInContextMenu(true);
    // Window-wide: an open cell editor claims Ctrl+X, Ctrl+C and Ctrl+V for its own text before a
    // shortcut of the grid would see them. Insert and Delete stay the grid's own keys (GridKeyDown).
    if (!command.gridKeys)
        m_window.addAction(action);
    if (command.run)
        connect(action, &QAction::triggered, &owner, [run = command.run] { run(); });
    m_declared.push_back({command, action, &owner});
    if (command.group != TMenuGroup::None)
        FillGridMenu();
    UpdateActions();
    return action;
}

QAction* TMainController::Command(const QString& name) const {
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

QStringList TMainController::MenuLayout() const {
    QList<const TDeclared*> inMenu;
    for (const TDeclared& declared : m_declared)
        if (declared.command.group != TMenuGroup::None)
            inMenu.push_back(&declared);
    // Stable: commands of the same group and order keep the order of their declaration.
    std::stable_sort(inMenu.begin(), inMenu.end(), [](const TDeclared* a, const TDeclared* b) {
        return std::pair(a->command.group, a->command.order) < std::pair(b->command.group, b->command.order);
    });
    QStringList names;
    for (qsizetype i = 0; i < inMenu.size(); ++i) {
        if (i > 0 && inMenu.at(i)->command.group != inMenu.at(i - 1)->command.group)
            names.push_back(QString());
        names.push_back(inMenu.at(i)->command.name);
    }
    return names;
}

void TMainController::UpdateActions() {
    const bool open = m_document != nullptr;
    for (const TDeclared& declared : std::as_const(m_declared)) {
        const TCommand& command = declared.command;
        const bool enabled = !declared.owner.isNull() && (open || command.withoutDocument) &&
                             (!command.enabledWhen || command.enabledWhen());
        declared.action->setEnabled(enabled);
    }
}

void TMainController::MakeGridMenu() {
    m_gridMenu = new QMenu(&m_grid);
    m_gridMenu->setObjectName(QStringLiteral("GridMenu"));
    m_grid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A click on a row outside the range makes it current first, so the line commands act where
        // the menu opened; inside the range the range stays, as with the menu key.
        const QModelIndex index = m_grid.indexAt(at);
        const int row = index.row() + 1;
        const bool inRange = m_grid.HasRange() && row >= m_grid.RangeFirst() && row <= m_grid.RangeLast();
        if (index.isValid() && !m_grid.EditorMode() && !inRange) {
            m_grid.SetRow(row);
            m_grid.SetCol(index.column());
        }
        UpdateActions();
        m_gridMenu->popup(m_grid.viewport()->mapToGlobal(at));
    });
    connect(m_gridMenu, &QMenu::aboutToShow, this, &TMainController::MenuAboutToShow);
    connect(m_gridMenu, &QMenu::aboutToHide, this, &TMainController::UpdateActions);
}

void TMainController::FillGridMenu() {
    m_gridMenu->clear();
    for (const QString& name : MenuLayout()) {
        if (name.isEmpty())
            m_gridMenu->addSeparator();
        else
            m_gridMenu->addAction(Command(name));
    }
}

// ---- the current line ----

int TMainController::CurrentLine() const {
    return m_grid.Row() - 1;
}

void TMainController::GoToLine(int index) {
    if (m_document == nullptr || index < 0 || index >= m_document->Count())
        return;
    m_grid.SetRow(index + 1);
    m_grid.scrollTo(m_grid.currentIndex());
    m_window.activateWindow();
    m_grid.setFocus();
}
