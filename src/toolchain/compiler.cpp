// The build output panel: one command at a time, its output polled from a timer into a
// compact line store that the grids show through a model.
#include "toolchain/compiler.h"
#include "gui/dmIcons.h"
#include "gui/outputgrid.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/translate.h"
#include "core/utils.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The regular period; while output flows the timer comes back after kFlowingMs instead.
constexpr int kTickMs = 100;
constexpr int kFlowingMs = 10;
constexpr int kFirstRowImage = 10;
constexpr int kMessageImage = 9;
constexpr int kIconColumnWidth = 25;
// A tick turns at most about this much time's worth of output into rows, a slice at a time;
// the rest follows on the next turn of the event loop, so a flood never freezes the window.
constexpr qint64 kTickBudgetMs = 20;
constexpr qsizetype kSliceBytes = 256 * 1024;
} // namespace

TOutputModel::TOutputModel(const TOutputLines *lines, ImageFn image, QObject *parent)
    : QAbstractTableModel(parent), m_lines(lines), m_image(std::move(image))
{
}

int TOutputModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TOutputModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant TOutputModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    if (index.column() == 1) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_lines->at(index.row());
        return {};
    }
    if (role == Qt::DecorationRole) {
        const int image = m_image(index.row());
        if (image < 0 || !dataIcons())
            return {};
        const QPixmap pixmap = dataIcons()->Icons16x16->Pixmap(image);
        return pixmap.isNull() ? QVariant() : QVariant(pixmap);
    }
    return {};
}

void TOutputModel::sync()
{
    const int rows = m_lines->count();
    if (rows < m_rows) {
        reset();
        return;
    }
    if (m_rows > 0)
        emit dataChanged(index(m_rows - 1, 0), index(m_rows - 1, 1));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
}

void TOutputModel::reset(const std::function<void()> &change)
{
    beginResetModel();
    if (change)
        change();
    m_rows = m_lines->count();
    endResetModel();
}

TCompilerFrame::TCompilerFrame(QWidget *parent) : QFrame(parent)
{
    pc = new QTabWidget(this);
    TabCompiler = new QWidget;
    TabSyntax = new QWidget;
    pc->addTab(TabCompiler, Translate(QStringLiteral("command_line")));
    pc->addTab(TabSyntax, Translate(QStringLiteral("syntax_checker")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pc);

    m_dataModel = new TOutputModel(
        &OutputLines, [this](int row) { return dgDataDrawCell(row); }, this);
    m_syntaxModel = new TOutputModel(
        &SyntaxLines, [this](int row) { return dgSyntaxDrawCell(row); }, this);
    dgData = makeGrid(TabCompiler, m_dataModel, true);
    dgSyntax = makeGrid(TabSyntax, m_syntaxModel, false);
    dgData->installEventFilter(this);
    dgData->viewport()->installEventFilter(this);
    dgSyntax->viewport()->installEventFilter(this);

    Process = new TProcess(this);
    // A build may print megabytes; a quiet one gives the large block back when it ends.
    Process->setLargeOutput(true);
    Timer = new QTimer(this);
    Timer->setInterval(kTickMs);
    connect(Timer, &QTimer::timeout, this, &TCompilerFrame::TimerTimer);
    // The end of the run is shown at once rather than on the next regular tick.
    connect(Process, &TProcess::finished, this, [this] {
        if (m_runActive)
            Timer->start(0);
    });
}

TCompilerFrame::~TCompilerFrame()
{
    Timer->stop();
    OnFinished = nullptr;
    delete Process; // ends a command still running
    Process = nullptr;
}

TOutputGrid *TCompilerFrame::makeGrid(QWidget *tab, TOutputModel *model, bool gridLines)
{
    auto *grid = new TOutputGrid(tab);
    grid->setModel(model);
    grid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Equal rows: the view never measures the rows' text, whatever their number.
    grid->setRowHeight(std::max(18, grid->fontMetrics().height() + 4));
    grid->setFirstColumnWidth(kIconColumnWidth);
    grid->setShowGrid(gridLines);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);

    const bool isData = model == m_dataModel;
    // Moving to another row jumps (keyboard or mouse); a click on the row already current
    // jumps again, since the user may have moved away in the editor meanwhile.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, isData](const QModelIndex &current) {
                if (!current.isValid() || m_restoringSelection)
                    return;
                isData ? dgDataSelectCell(current.row()) : dgSyntaxSelectCell(current.row());
            });
    connect(grid, &QAbstractItemView::clicked, this, [this, isData](const QModelIndex &index) {
        if ((isData ? m_dataRowAtPress : m_syntaxRowAtPress) != index.row())
            return;
        isData ? dgDataSelectCell(index.row()) : dgSyntaxSelectCell(index.row());
    });
    return grid;
}

void TCompilerFrame::RunCommand(const QString &commandLine, const QString &folder,
                                bool messageJumps, const QStringList &environment,
                                FinishedFn onFinished, bool jumpReadOnly)
{
    if (External || Process->running())
        return;
    // The last run ended while nobody polled (a wait without the event loop): close it first.
    if (m_runActive)
        finishRun(false);
    if (External || Process->running())
        return; // its OnFinished started another command
    Process->setCommandLine(commandLine);
    RunFolder = IncludeSlash(folder);
    Process->setWorkingFolder(RunFolder);
    Process->setEnvironment(environment);
    OnFinished = std::move(onFinished);
    m_exists.clear();
    m_dataModel->reset([&] {
        OutputLines.clear();
        OutputLines.appendLine(RunningLine(commandLine, RunFolder));
    });
    if (!Process->start()) {
        OnFinished = nullptr;
        m_exitStatus = -1;
        const QString error = Process->errorText();
        OutputLines.appendLine(error);
        m_dataModel->sync();
        throw VelmoraError(error);
    }
    // Keys reach debuggers only: a program reading its input gets an end instead of waiting.
    Process->closeWrite();
    m_runActive = true;
    ++m_started;
    m_nextPieceStartsRow = true;
    m_pieceClock.start();
    m_interval = kFlowingMs;
    Timer->start(m_interval);
    MessageJumps = messageJumps;
    JumpReadOnly = jumpReadOnly;
    pc->setCurrentWidget(TabCompiler);
}

void TCompilerFrame::StopProcess()
{
    if (Process->running())
        Process->terminate();
}

void TCompilerFrame::StartExternal()
{
    StopProcess();
    External = true; // a command that OnFinished would start now is refused
    if (m_runActive)
        finishRun(false);
    OutputText.clear();
    m_exists.clear();
    m_dataModel->reset([this] { OutputLines.clear(); });
}

void TCompilerFrame::AddOutput(const QString &text)
{
    if (!External)
        return;
    OutputText += text;
    OutputLines.appendText(text);
    syncData();
}

void TCompilerFrame::EndExternal()
{
    External = false;
    dgData->viewport()->update();
}

void TCompilerFrame::SetSyntaxText(const QString &text)
{
    if (text == LastSyntaxText)
        return;
    const int selected = dgSyntax->currentIndex().row();
    m_exists.clear();
    m_restoringSelection = true;
    m_syntaxModel->reset([&] { SyntaxLines.setText(text); });
    if (selected >= 0 && selected < SyntaxLines.count())
        dgSyntax->selectRow(selected);
    m_restoringSelection = false;
    pc->setCurrentWidget(TabSyntax);
    LastSyntaxText = text;
}

bool TCompilerFrame::Running() const { return Process->running(); }

int TCompilerFrame::ExitStatus() const
{
    // Ended but not yet closed by the timer (the main window's wait does not spin the loop).
    if (m_runActive && !Process->running())
        return Process->crashed() ? -1 : Process->exitCode();
    return m_exitStatus;
}

void TCompilerFrame::TimerTimer()
{
    if (!m_runActive) {
        Timer->stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Output that arrives in two reads a period apart shows as two rows; reads in between
    // only make the rows appear sooner.
    if (m_pieceClock.elapsed() >= kTickMs) {
        m_nextPieceStartsRow = true;
        m_pieceClock.restart();
    }
    // Seen before reading: once the process has ended, the read below takes all it wrote.
    const bool ended = !Process->running();
    const QList<TOutputSpan> spans = Process->takeOutput();
    for (const TOutputSpan &span : spans) {
        OutputLines.appendOutput(span, m_nextPieceStartsRow);
        m_nextPieceStartsRow = false;
    }
    const bool gotOutput = !spans.isEmpty();
    while (OutputLines.scanPending(kSliceBytes) > 0 && clock.elapsed() < kTickBudgetMs) {}
    syncData();
    if (OutputLines.pendingBytes() > 0) {
        Timer->start(0); // catch up on the next turn of the event loop
    } else if (ended) {
        finishRun(true);
    } else if (!Process->running()) {
        Timer->start(0);
    } else {
        // Quick while output flows, back to the regular period when it is quiet.
        m_interval = gotOutput ? kFlowingMs : std::min(m_interval * 2, kTickMs);
        Timer->start(m_interval);
    }
}

void TCompilerFrame::syncData()
{
    QScrollBar *bar = dgData->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    m_exists.clear();
    m_dataModel->sync();
    if (following)
        dgData->scrollToBottom();
}

void TCompilerFrame::finishRun(bool showOutput)
{
    Timer->stop();
    if (showOutput) {
        OutputLines.appendLine(QString());
        OutputLines.appendLine(FinishedLine());
        OutputLines.squeeze();
        syncData();
    }
    m_exitStatus = Process->crashed() ? -1 : Process->exitCode();
    m_runActive = false;
    FinishedFn done = std::move(OnFinished);
    OnFinished = nullptr;
    if (done)
        done(this);
    emit RunFinished(m_exitStatus);
}

int TCompilerFrame::messageImage(const QString &line, bool moreThanTwoWords) const
{
    const auto isFile = [this](const QString &name) { return m_exists(name); };
    return FindJump(line, RunFolder, moreThanTwoWords, isFile) ? kMessageImage : -1;
}

int TCompilerFrame::dgDataDrawCell(int row) const
{
    if (row == 0)
        return kFirstRowImage;
    if (!MessageJumps || External)
        return -1;
    return messageImage(OutputLines.at(row), true);
}

int TCompilerFrame::dgSyntaxDrawCell(int row) const
{
    return messageImage(SyntaxLines.at(row), false);
}

void TCompilerFrame::jumpFrom(const QString &line, bool moreThanTwoWords)
{
    // The disk is asked afresh: a click must not trust what drawing cached.
    const auto target = FindJump(line, RunFolder, moreThanTwoWords,
                                 [](const QString &name) { return QFileInfo(name).isFile(); });
    if (!target || !m_jump)
        return;
    try {
        m_jump(target->FileName, target->Line, JumpReadOnly);
    } catch (...) {
        // A page that cannot open is no reason to disturb the build output.
    }
}

void TCompilerFrame::dgDataSelectCell(int row)
{
    if (MessageJumps && !External)
        jumpFrom(OutputLines.at(row), true);
}

void TCompilerFrame::dgSyntaxSelectCell(int row) { jumpFrom(SyntaxLines.at(row), false); }

bool TCompilerFrame::dgDataKeyPress(const QString &text)
{
    if (!m_keySink || text.isEmpty())
        return false;
    const QByteArray bytes = Platform::ToSystemCodePage(text);
    if (!m_keySink(bytes[0]))
        return false;
    for (qsizetype i = 1; i < bytes.size(); ++i)
        m_keySink(bytes[i]);
    OutputText += text;
    OutputLines.appendText(QByteArrayView(bytes));
    syncData();
    dgData->viewport()->update();
    return true;
}

bool TCompilerFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Which row was current before a press decides whether the click jumps again.
    if (event->type() == QEvent::MouseButtonPress && watched == dgData->viewport()) {
        m_dataRowAtPress = dgData->currentIndex().row();
    } else if (event->type() == QEvent::MouseButtonPress && watched == dgSyntax->viewport()) {
        m_syntaxRowAtPress = dgSyntax->currentIndex().row();
    } else if (watched == dgData && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QString text = key->text();
        // Programs here read "\n" as the end of a line.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            text = QStringLiteral("\n");
        if (dgDataKeyPress(text))
            return true;
        // Printable keys nobody took are dropped: the grid's type-ahead search would move the
        // current row and jump somewhere.
        return !text.isEmpty() && text.at(0).isPrint();
    }
    return QFrame::eventFilter(watched, event);
}
