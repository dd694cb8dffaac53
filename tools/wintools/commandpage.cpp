#include "commandpage.h"

#include "commandinvocation.h"
#include "diagcommands.h"
#include "hexutil.h"
#include "i18n.h"
#include "logsink.h"
#include "processrunner.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

using UiKit::LogKind;

namespace {

const QString Group = QStringLiteral("command");

} // namespace

CommandPage::CommandPage(QWidget *parent)
    : QWidget(parent)
{
    buildUi();

    m_process = ProcessRunner::create(this);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readChannel(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { readChannel(QProcess::StandardError); });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { onFinished(code, status); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_running)
            return;
        // The report may come from inside QProcess::start; handle it once start has returned,
        // so a retry never restarts the process from within its own start.
        const quint64 id = m_runId;
        QTimer::singleShot(0, this, [this, id] {
            if (m_running && id == m_runId)
                onStartFailed();
        });
    });

    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] { onTimeout(); });

    m_summaryTimer = new QTimer(this);
    m_summaryTimer->setSingleShot(true);
    m_summaryTimer->setInterval(SummaryIntervalMs);
    connect(m_summaryTimer, &QTimer::timeout, this, [this] {
        if (m_running)
            updateRunningSummary();
    });

    // Two lines, so that the page opens without a sideways scroll bar.
    m_log->append(LogKind::SYS, QStringLiteral("命令在本机执行：输入命令后按回车或点「执行」。\n"
                                               "执行开始后输入框会自动清空并保持焦点，↑ / ↓ 可翻历史命令。"));
}

CommandPage::~CommandPage()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        ProcessRunner::kill(m_process);
        m_process->waitForFinished(1500);
    }
}

void CommandPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    auto *outputCard = new UiKit::Card(QStringLiteral("执行输出"));
    m_summary = UiKit::makeHint(QStringLiteral("尚未执行"));
    m_summary->setWordWrap(false);
    m_summary->setProperty("testId", QStringLiteral("cmdSummary"));
    outputCard->addHeaderWidget(m_summary);
    m_clear = UiKit::makeLinkButton(QStringLiteral("清空"));
    m_clear->setProperty("testId", QStringLiteral("cmdClear"));
    outputCard->addHeaderWidget(m_clear);
    m_save = UiKit::makeLinkButton(QStringLiteral("保存日志"));
    m_save->setProperty("testId", QStringLiteral("cmdSaveLog"));
    outputCard->addHeaderWidget(m_save);
    m_log = new UiKit::LogView;
    m_log->setMinimumHeight(220);
    m_log->setProperty("testId", QStringLiteral("cmdLog"));
    outputCard->body()->addWidget(m_log);
    m_sink = new UiKit::LogSink(m_log, this);
    m_sink->setSkippedMessage(QStringLiteral("输出过快，已有 %1 行输出未显示（行数与字节计数不受影响）。"));
    root->addWidget(outputCard, 1);

    auto *commandCard = new UiKit::Card(QStringLiteral("命令"));
    auto *row1 = new QHBoxLayout;
#ifdef Q_OS_WIN
    m_input = UiKit::makeLineEdit(QStringLiteral("输入要执行的程序或命令，例如 ipconfig /all"));
#else
    m_input = UiKit::makeLineEdit(QStringLiteral("输入要执行的程序或命令，例如 ip addr show"));
#endif
    m_input->setClearButtonEnabled(true);
    m_input->setMinimumWidth(240);
    m_input->setProperty("testId", QStringLiteral("cmdInput"));
    m_input->installEventFilter(this);
    row1->addWidget(m_input, 1);
    m_run = UiKit::makePrimaryButton(QStringLiteral("执行"));
    m_run->setMinimumWidth(80);
    m_run->setProperty("testId", QStringLiteral("cmdRun"));
    row1->addWidget(m_run);
    m_stop = UiKit::makeGhostButton(QStringLiteral("停止"));
    m_stop->setMinimumWidth(72);
    m_stop->setEnabled(false);
    m_stop->setProperty("testId", QStringLiteral("cmdStop"));
    row1->addWidget(m_stop);
    m_chip = UiKit::makeChip(QStringLiteral("未执行"), QStringLiteral("idle"));
    m_chip->setProperty("testId", QStringLiteral("cmdState"));
    row1->addWidget(m_chip);
    commandCard->body()->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    m_preset = UiKit::makeComboBox();
    m_preset->addItem(QStringLiteral("常用命令"));
    for (const DiagCommands::Preset &preset : DiagCommands::commandPresets())
        m_preset->addItem(preset.label, preset.command);
    // At least 150 pixels, wider where a language needs it for the header entry.
    m_preset->setMinimumWidth(150);
    m_preset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_preset->setProperty("testId", QStringLiteral("cmdPreset"));
    row2->addWidget(m_preset);
    row2->addWidget(UiKit::makeFieldLabel(QStringLiteral("工作目录")));
    m_workDir = UiKit::makeLineEdit(QStringLiteral("留空则使用程序所在目录"));
    m_workDir->setMinimumWidth(200);
    m_workDir->setProperty("testId", QStringLiteral("cmdWorkDir"));
    row2->addWidget(m_workDir, 1);
    m_browse = UiKit::makeGhostButton(QStringLiteral("浏览…"));
    m_browse->setProperty("testId", QStringLiteral("cmdBrowse"));
    row2->addWidget(m_browse);
    commandCard->body()->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    row3->addWidget(UiKit::makeFieldLabel(QStringLiteral("超时")));
    m_timeout = UiKit::makeSpinBox(0, 86400, 30);
    m_timeout->setFixedWidth(92);
    m_timeout->setSuffix(QStringLiteral(" s"));
    m_timeout->setToolTip(QStringLiteral("0 表示不限时，超时后自动结束进程。"));
    m_timeout->setProperty("testId", QStringLiteral("cmdTimeout"));
    row3->addWidget(m_timeout);
    m_shell = new QCheckBox(QStringLiteral("通过 shell 执行"));
    m_shell->setProperty("testId", QStringLiteral("cmdShell"));
#ifdef Q_OS_WIN
    m_shell->setToolTip(QStringLiteral("勾选后由 cmd.exe 解释，支持管道、重定向与通配符。"));
#else
    m_shell->setToolTip(QStringLiteral("勾选后由 /bin/sh 解释，支持管道、重定向与通配符。"));
#endif
    row3->addWidget(m_shell);
    m_merge = new QCheckBox(QStringLiteral("合并 stderr"));
    m_merge->setProperty("testId", QStringLiteral("cmdMerge"));
    m_merge->setToolTip(QStringLiteral("勾选后标准错误并入标准输出，不再区分 ERR 标记。"));
    row3->addWidget(m_merge);
    m_autoScroll = new QCheckBox(QStringLiteral("自动滚动"));
    m_autoScroll->setChecked(true);
    m_autoScroll->setProperty("testId", QStringLiteral("cmdAutoScroll"));
    row3->addWidget(m_autoScroll);
    row3->addStretch(1);
    commandCard->body()->addLayout(row3);
    commandCard->body()->addWidget(
        UiKit::makeHint(QStringLiteral("超时填 0 表示不限时；直接模式按参数逐个传给程序，停止时子进程更容易一起结束。")));
    root->addWidget(commandCard, 0);

    connect(m_run, &QPushButton::clicked, this, [this] { run(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { run(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stop(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { browse(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_sink->clear(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveLog(); });
    connect(m_preset, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { applyPreset(index); });
}

void CommandPage::saveState()
{
    const QString input = m_input->text();
    UiState::writeValue(Group, QStringLiteral("lastCommand"), input.trimmed().isEmpty() ? m_lastCommand : input);
    UiState::writeValue(Group, QStringLiteral("workDir"), m_workDir->text());
    UiState::writeValue(Group, QStringLiteral("timeout"), m_timeout->value());
    UiState::writeValue(Group, QStringLiteral("shell"), m_shell->isChecked());
    UiState::writeValue(Group, QStringLiteral("merge"), m_merge->isChecked());
    UiState::writeValue(Group, QStringLiteral("autoScroll"), m_autoScroll->isChecked());
    UiState::writeValue(Group, QStringLiteral("history"), m_history);
}

void CommandPage::restoreState()
{
    const QString last = UiState::readString(Group, QStringLiteral("lastCommand"), QString());
    if (!last.isEmpty())
        m_input->setText(last);
    m_workDir->setText(UiState::readString(Group, QStringLiteral("workDir"), QString()));
    m_timeout->setValue(qBound(0, UiState::readInt(Group, QStringLiteral("timeout"), 30), 86400));
    m_shell->setChecked(UiState::readBool(Group, QStringLiteral("shell"), false));
    m_merge->setChecked(UiState::readBool(Group, QStringLiteral("merge"), false));
    m_autoScroll->setChecked(UiState::readBool(Group, QStringLiteral("autoScroll"), true));
    m_history.clear();
    for (const QString &entry : UiState::readValue(Group, QStringLiteral("history"), QStringList()).toStringList()) {
        if (!entry.trimmed().isEmpty())
            m_history << entry;
        if (m_history.size() == MaxHistory)
            break;
    }
    m_historyPos = -1;
}

bool CommandPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            walkHistory(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPage::setChip(const QString &text, const QString &state)
{
    UiKit::setChipState(m_chip, text, state);
    I18n::translateWidgetTree(m_chip);
}

void CommandPage::setSummary(const QString &text)
{
    UiKit::setTrText(m_summary, text);
    I18n::translateWidgetTree(m_summary);
}

void CommandPage::focusInput()
{
    m_input->setFocus();
}

QString CommandPage::resolveWorkDir(QString *error) const
{
    QString folder = m_workDir->text().trimmed();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    const QFileInfo info(folder);
    if (info.isDir())
        return info.absoluteFilePath();
    *error = I18n::pick(QStringLiteral("工作目录不存在：%1"), QStringLiteral("Working directory does not exist: %1"))
                 .arg(QDir::toNativeSeparators(folder));
    return QString();
}

void CommandPage::run()
{
    const QString text = m_input->text().trimmed();
    if (m_running) {
        if (!m_busyWarned) {
            m_busyWarned = true;
            m_sink->appendRaw(LogKind::WARN,
                             I18n::pick(QStringLiteral("上一条命令还在执行，等它结束或点「停止」后再执行。"),
                                        QStringLiteral("The previous command is still running; wait for it to finish or click Stop.")));
        }
        focusInput();
        return;
    }
    if (text.isEmpty()) {
        setChip(QStringLiteral("命令为空"), QStringLiteral("err"));
        focusInput();
        return;
    }
    const CommandInvocation::Invocation inv = CommandInvocation::build(text, m_shell->isChecked());
    if (!inv.ok()) {
        m_sink->append(LogKind::ERR, inv.error);
        setChip(QStringLiteral("参数有误"), QStringLiteral("err"));
        focusInput();
        return;
    }
    QString error;
    const QString folder = resolveWorkDir(&error);
    if (folder.isEmpty()) {
        m_sink->appendRaw(LogKind::ERR, error);
        setChip(QStringLiteral("目录无效"), QStringLiteral("err"));
        focusInput();
        return;
    }

    m_lastCommand = text;
    ++m_runId;
    m_busyWarned = false;
    m_outBuffer.clear();
    m_errBuffer.clear();
    m_outDecoder = UiKit::StreamDecoder();
    m_errDecoder = UiKit::StreamDecoder();
    m_outBytes = 0;
    m_errBytes = 0;
    m_lineCount = 0;
    m_timedOut = false;
    m_shellRetried = false;
    m_stopRequested = false;
    m_process->setProcessChannelMode(m_merge->isChecked() ? QProcess::MergedChannels : QProcess::SeparateChannels);
    m_process->setWorkingDirectory(folder);

    m_sink->appendSeparator(text);
    m_sink->appendRaw(LogKind::SYS, I18n::pick(QStringLiteral("工作目录 %1"), QStringLiteral("Working directory %1"))
                                        .arg(QDir::toNativeSeparators(folder)));
    addHistory(text);
    setRunning(true);
    setChip(QStringLiteral("执行中"), QStringLiteral("busy"));
    m_clock.start();
    ProcessRunner::start(m_process, inv.program, inv.arguments, inv.nativeArguments);
    m_input->clear();
    focusInput();
    if (m_timeout->value() > 0)
        m_timeoutTimer->start(m_timeout->value() * 1000);
}

void CommandPage::setRunning(bool on)
{
    m_running = on;
    m_run->setEnabled(!on);
    m_preset->setEnabled(!on);
    m_shell->setEnabled(!on);
    m_merge->setEnabled(!on);
    m_stop->setEnabled(on);
}

void CommandPage::readChannel(QProcess::ProcessChannel channel)
{
    const bool out = channel == QProcess::StandardOutput;
    const QByteArray bytes = out ? m_process->readAllStandardOutput() : m_process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    if (out) {
        m_outBytes += bytes.size();
        m_outBuffer += m_outDecoder.feed(bytes);
        emitLines(m_outBuffer, LogKind::OUT, false);
    } else {
        m_errBytes += bytes.size();
        m_errBuffer += m_errDecoder.feed(bytes);
        emitLines(m_errBuffer, LogKind::ERR, false);
    }
    scheduleSummary();
}

// The child's lines are traffic for the sink: under a flood only their display may be left out,
// never the page's own lines, and the line count stays exact.
void CommandPage::emitLines(QString &pending, LogKind kind, bool flushTail)
{
    auto show = [&](QString line) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        ++m_lineCount;
        if (line.isEmpty())
            m_sink->appendTraffic(1, 1, [](UiKit::LogView &v) { v.appendBlankLine(); });
        else
            m_sink->appendTrafficRaw(kind, line);
    };
    int start = 0;
    for (int lf = pending.indexOf(QLatin1Char('\n')); lf >= 0; lf = pending.indexOf(QLatin1Char('\n'), start)) {
        show(pending.mid(start, lf - start));
        start = lf + 1;
    }
    pending.remove(0, start);
    // A program that writes on and on without a line feed must not grow the buffer without
    // bound; at the end of a run the last unterminated line is shown too. The text is decoded
    // already, so this cut never falls inside a character.
    if ((flushTail && !pending.isEmpty()) || pending.size() > MaxPendingLine) {
        show(pending);
        pending.clear();
    }
}

void CommandPage::scheduleSummary()
{
    if (!m_summaryTimer->isActive())
        m_summaryTimer->start();
}

void CommandPage::updateRunningSummary()
{
    if (m_autoScroll->isChecked())
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    // Filled in before it is translated, so the language files' wording for one line applies.
    setSummary(QStringLiteral("%1 行 · 输出 %2 · 错误 %3")
                   .arg(m_lineCount)
                   .arg(UiKit::formatBytes(m_outBytes), UiKit::formatBytes(m_errBytes)));
}

void CommandPage::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_running)
        return;
    m_timeoutTimer->stop();
    m_summaryTimer->stop();
    readChannel(QProcess::StandardOutput);
    readChannel(QProcess::StandardError);
    m_outBuffer += m_outDecoder.flush();
    m_errBuffer += m_errDecoder.flush();
    emitLines(m_outBuffer, LogKind::OUT, true);
    emitLines(m_errBuffer, LogKind::ERR, true);
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    setRunning(false);

    // A run ended by the timeout or by Stop is never a success, even when the program answers
    // the terminate request with exit code 0.
    const bool crashed = status == QProcess::CrashExit;
    QString result;
    LogKind kind;
    if (m_timedOut) {
        setChip(QStringLiteral("已超时"), QStringLiteral("err"));
        result = I18n::pick(QStringLiteral("超时终止"), QStringLiteral("terminated on timeout"));
        kind = LogKind::ERR;
    } else if (crashed || m_stopRequested) {
        setChip(QStringLiteral("已中止"), QStringLiteral("err"));
        result = I18n::pick(QStringLiteral("异常中止"), QStringLiteral("aborted"));
        kind = LogKind::ERR;
    } else if (exitCode == 0) {
        setChip(QStringLiteral("执行成功"), QStringLiteral("ok"));
        result = I18n::pick(QStringLiteral("退出码 %1"), QStringLiteral("exit %1")).arg(exitCode);
        kind = LogKind::OK;
    } else {
        setChip(QStringLiteral("执行失败"), QStringLiteral("err"));
        result = I18n::pick(QStringLiteral("退出码 %1"), QStringLiteral("exit %1")).arg(exitCode);
        kind = LogKind::WARN;
    }
    // Filled in before it is translated, so the language files' wording for one line applies.
    const QString summary = QStringLiteral("%1 · 用时 %2 s · %3 行")
                                .arg(result, QString::number(elapsed / 1000.0, 'f', 2))
                                .arg(m_lineCount);
    setSummary(summary);
    m_sink->appendRaw(kind, I18n::tr(summary));

    QWidget *focus = QApplication::focusWidget();
    if (m_input->isEnabled() && focus != m_input && !qobject_cast<QLineEdit *>(focus))
        focusInput();
}

void CommandPage::onStartFailed()
{
    if (!m_shell->isChecked() && !m_shellRetried) {
        m_shellRetried = true;
        m_sink->appendRaw(LogKind::WARN, I18n::pick(QStringLiteral("直接启动失败，改用 shell 重试"),
                                                   QStringLiteral("Direct start failed, retrying through the shell")));
        const CommandInvocation::Invocation inv = CommandInvocation::build(m_lastCommand, true);
        ProcessRunner::start(m_process, inv.program, inv.arguments, inv.nativeArguments);
        return;
    }
    m_timeoutTimer->stop();
    m_sink->appendRaw(LogKind::ERR, I18n::pick(QStringLiteral("无法启动 %1：%2"), QStringLiteral("Cannot start %1: %2"))
                                        .arg(m_lastCommand, m_process->errorString()));
    setRunning(false);
    setChip(QStringLiteral("启动失败"), QStringLiteral("err"));
    if (m_input->text().isEmpty()) {
        m_input->setText(m_lastCommand);
        m_input->setCursorPosition(m_input->text().size());
    }
    focusInput();
}

void CommandPage::stop()
{
    if (!m_running || !m_process)
        return;
    m_timeoutTimer->stop();
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_stopRequested = true;
    m_sink->append(LogKind::WARN, QStringLiteral("正在停止进程…"));
    // The whole process group: a shell's children end with it.
    ProcessRunner::terminate(m_process);
    const quint64 id = m_runId;
    QTimer::singleShot(1500, this, [this, id] {
        // Only the run that was asked to stop; a later run keeps going.
        if (id == m_runId && m_process->state() != QProcess::NotRunning) {
            m_sink->append(LogKind::ERR, QStringLiteral("进程无响应，强制结束"));
            ProcessRunner::kill(m_process);
        }
    });
}

void CommandPage::onTimeout()
{
    if (!m_running)
        return;
    m_timedOut = true;
    m_sink->appendRaw(LogKind::WARN, I18n::pick(QStringLiteral("已超时 %1 秒，正在终止进程…"),
                                               QStringLiteral("Timed out after %1 s, terminating..."))
                                        .arg(m_timeout->value()));
    stop();
}

void CommandPage::addHistory(const QString &text)
{
    if (text.isEmpty())
        return;
    m_history.removeAll(text);
    m_history.prepend(text);
    while (m_history.size() > MaxHistory)
        m_history.removeLast();
    m_historyPos = -1;
    m_savedInput.clear();
}

void CommandPage::walkHistory(int step)
{
    if (m_history.isEmpty())
        return;
    if (m_historyPos == -1) {
        if (step < 0)
            return;
        m_savedInput = m_input->text();
        m_historyPos = 0;
        m_input->setText(m_history.at(0));
    } else {
        const int next = m_historyPos + step;
        if (next < 0) {
            m_historyPos = -1;
            m_input->setText(m_savedInput);
        } else if (next >= m_history.size()) {
            return;
        } else {
            m_historyPos = next;
            m_input->setText(m_history.at(next));
        }
    }
    m_input->setCursorPosition(m_input->text().size());
}

void CommandPage::applyPreset(int index)
{
    if (index >= 1) {
        m_input->setText(m_preset->itemData(index).toString());
        focusInput();
        m_input->setCursorPosition(m_input->text().size());
    }
    const QSignalBlocker block(m_preset);
    m_preset->setCurrentIndex(0);
}

void CommandPage::browse()
{
    QString start = m_workDir->text().trimmed();
    if (start.isEmpty())
        start = QCoreApplication::applicationDirPath();
    const QString folder = QFileDialog::getExistingDirectory(
        this, I18n::pick(QStringLiteral("选择工作目录"), QStringLiteral("Select working directory")), start,
        QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_workDir->setText(QDir::toNativeSeparators(folder));
}

void CommandPage::saveLog()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString name =
        QStringLiteral("corvale-command-%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(
        this, I18n::pick(QStringLiteral("保存命令输出"), QStringLiteral("Save command output")),
        QDir(folder).filePath(name), QStringLiteral("*.log *.txt;;*.*"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_sink->appendRaw(LogKind::ERR, I18n::pick(QStringLiteral("写入日志失败：%1"), QStringLiteral("Cannot write log: %1"))
                                            .arg(file.errorString()));
        return;
    }
    m_sink->flush();
    file.write(m_log->toPlainText().toUtf8());
    file.close();
    m_sink->appendRaw(LogKind::OK, I18n::pick(QStringLiteral("已保存到 %1"), QStringLiteral("Saved to %1"))
                                       .arg(QDir::toNativeSeparators(path)));
}
