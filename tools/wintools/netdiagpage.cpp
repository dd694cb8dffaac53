#include "netdiagpage.h"

#include "diagcommands.h"
#include "diagparsers.h"
#include "hexutil.h"
#include "i18n.h"
#include "icons.h"
#include "processrunner.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Sep = QStringLiteral(" · ");

QString runText(NetDiagPage::Mode mode)
{
    switch (mode) {
    case NetDiagPage::Ping:
        return QStringLiteral("开始 Ping");
    case NetDiagPage::Tracert:
        return QStringLiteral("开始 Tracert");
    case NetDiagPage::IpConfig:
        break;
    }
    return QStringLiteral("执行 ipconfig");
}

// Wraps onto a second line beside the options rather than being cut in a narrow window.
QLabel *panelHint(const QString &text)
{
    QLabel *hint = UiKit::makeHint(text);
    hint->setWordWrap(true);
    hint->setMinimumWidth(160);
    return hint;
}

void setSpin(QSpinBox *box, const QVariant &value)
{
    box->setValue(qBound(box->minimum(), value.toInt(), box->maximum()));
}

} // namespace

NetDiagPage::NetDiagPage(Mode mode, QWidget *parent)
    : QWidget(parent)
    , mode(mode)
{
    buildUi();

    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(FlushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, [this] { flushOutput(); });

    m_process = ProcessRunner::create(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyRead, this, [this] { onReadyRead(); });
    connect(m_process, &QProcess::started, this, [this] { setChip(QStringLiteral("执行中"), QStringLiteral("warn")); });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { onProcessFinished(code, status); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) { onProcessError(e); });

    if (m_target) {
        connect(m_target, &QLineEdit::textChanged, this, [this] { updateCommandPreview(); });
        connect(m_target, &QLineEdit::returnPressed, this, [this] { runCommand(); });
    }
    connect(m_run, &QPushButton::clicked, this, [this] { runCommand(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stopCommand(); });
    for (QSpinBox *box : {m_pingCount, m_pingSize, m_pingTimeout, m_traceHops, m_traceTimeout}) {
        if (box)
            connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { updateCommandPreview(); });
    }
    if (m_pingContinuous) {
        connect(m_pingContinuous, &QCheckBox::toggled, this, [this](bool checked) {
            m_pingCount->setEnabled(!checked);
            updateCommandPreview();
        });
    }
    if (m_traceNoResolve)
        connect(m_traceNoResolve, &QCheckBox::toggled, this, [this] { updateCommandPreview(); });
    if (m_ipconfigMode) {
        connect(m_ipconfigMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this] { updateCommandPreview(); });
    }
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Return")), this);
    connect(shortcut, &QShortcut::activated, this, [this] { runCommand(); });

    updateCommandPreview();
}

NetDiagPage::~NetDiagPage()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // No report for a run the page no longer shows.
        m_process->disconnect(this);
        ProcessRunner::kill(m_process);
        m_process->waitForFinished(1500);
    }
}

void NetDiagPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    auto *targetCard = new UiKit::Card(mode == IpConfig ? QStringLiteral("本机网络配置") : QStringLiteral("诊断目标"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (mode != IpConfig) {
        row->addWidget(UiKit::makeFieldLabel(QStringLiteral("目标")));
        m_target = UiKit::makeLineEdit(QStringLiteral("域名或 IP，例如 192.168.1.1"));
        m_target->setText(QStringLiteral("127.0.0.1"));
        m_target->setToolTip(QStringLiteral("支持域名或 IP 地址。"));
        m_target->setMinimumWidth(220);
        m_target->setProperty("testId", QStringLiteral("diagTarget"));
        row->addWidget(m_target, 1);
    }
    m_run = UiKit::makePrimaryButton(runText(mode));
    m_run->setIcon(UiKit::makeIcon(IconId::Send, QColor(QStringLiteral("#ffffff")), 14));
    m_run->setMinimumWidth(112);
    m_run->setProperty("testId", QStringLiteral("diagRun"));
    row->addWidget(m_run);
    m_stop = UiKit::makeGhostButton(QStringLiteral("停止"));
    m_stop->setMinimumWidth(64);
    m_stop->setEnabled(false);
    m_stop->setProperty("testId", QStringLiteral("diagStop"));
    row->addWidget(m_stop);
    m_chip = UiKit::makeChip(QStringLiteral("就绪"), QStringLiteral("idle"));
    m_chip->setToolTip(mode == Ping      ? QStringLiteral("ICMP 可能被主机或防火墙丢弃，无应答不等于服务不可用。")
                       : mode == Tracert ? QStringLiteral("逐跳发送探测包，路径中间的设备可能不返回应答。")
                                         : QStringLiteral("读取本机网络适配器配置，无需目标主机。"));
    m_chip->setProperty("testId", QStringLiteral("diagState"));
    row->addWidget(m_chip);
    if (mode == IpConfig)
        row->addStretch(1);
    targetCard->body()->addLayout(row);

    m_options = new QStackedWidget;
    m_options->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_options->addWidget(buildOptionPanel());
    targetCard->body()->addWidget(m_options);

    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("CommandPreview"));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setProperty("testId", QStringLiteral("diagCommand"));
    targetCard->body()->addWidget(m_preview);
    root->addWidget(targetCard, 0);

    auto *outputCard = new UiKit::Card(QStringLiteral("输出"));
    m_autoScroll = new QCheckBox(QStringLiteral("自动滚动"));
    m_autoScroll->setChecked(true);
    m_autoScroll->setProperty("testId", QStringLiteral("diagAutoScroll"));
    outputCard->addHeaderWidget(m_autoScroll);
    QPushButton *copy = UiKit::makeGhostButton(QStringLiteral("复制"));
    copy->setProperty("testId", QStringLiteral("diagCopy"));
    outputCard->addHeaderWidget(copy);
    QPushButton *clear = UiKit::makeGhostButton(QStringLiteral("清空"));
    clear->setProperty("testId", QStringLiteral("diagClear"));
    outputCard->addHeaderWidget(clear);
    connect(copy, &QPushButton::clicked, this, [this] { copyOutput(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearOutput(); });

    m_console = new QPlainTextEdit;
    m_console->setObjectName(QStringLiteral("Console"));
    m_console->setReadOnly(true);
    m_console->setUndoRedoEnabled(false);
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_console->setMinimumHeight(220);
    m_console->setPlaceholderText(QStringLiteral("填写参数并点击执行，输出会实时显示在这里。"));
    m_console->setProperty("testId", QStringLiteral("diagOutput"));
    outputCard->body()->addWidget(m_console, 1);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    m_summary = UiKit::makeHint(QStringLiteral("尚未执行命令。"));
    m_summary->setWordWrap(false);
    m_summary->setProperty("testId", QStringLiteral("diagSummary"));
    summaryRow->addWidget(m_summary, 1);
    outputCard->body()->addLayout(summaryRow);
    root->addWidget(outputCard, 1);
}

QWidget *NetDiagPage::buildOptionPanel()
{
    auto *panel = new QWidget;
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    QString hint;
    if (mode == Ping) {
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("次数")));
        m_pingCount = UiKit::makeSpinBox(1, 100, 4);
        m_pingCount->setFixedWidth(72);
        m_pingCount->setProperty("testId", QStringLiteral("diagPingCount"));
        h->addWidget(m_pingCount);
        m_pingContinuous = new QCheckBox(QStringLiteral("持续 Ping"));
        m_pingContinuous->setToolTip(QStringLiteral("勾选后不限定次数，一直发送直到点击「停止」。"));
        m_pingContinuous->setProperty("testId", QStringLiteral("diagPingContinuous"));
        h->addWidget(m_pingContinuous);
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("包大小")));
        m_pingSize = UiKit::makeSpinBox(0, 65500, 32);
        m_pingSize->setSuffix(QStringLiteral(" B"));
        m_pingSize->setFixedWidth(92);
        m_pingSize->setProperty("testId", QStringLiteral("diagPingSize"));
        h->addWidget(m_pingSize);
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("超时")));
        m_pingTimeout = UiKit::makeSpinBox(100, 30000, 1000);
        m_pingTimeout->setSuffix(QStringLiteral(" ms"));
        m_pingTimeout->setFixedWidth(106);
        m_pingTimeout->setProperty("testId", QStringLiteral("diagPingTimeout"));
        h->addWidget(m_pingTimeout);
        hint = QStringLiteral("连续发送 ICMP 回显请求，统计丢包与时延。");
    } else if (mode == Tracert) {
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("最大跳数")));
        m_traceHops = UiKit::makeSpinBox(1, 64, 30);
        m_traceHops->setFixedWidth(80);
        m_traceHops->setProperty("testId", QStringLiteral("diagTraceHops"));
        h->addWidget(m_traceHops);
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("单跳超时")));
        m_traceTimeout = UiKit::makeSpinBox(100, 10000, 1000);
        m_traceTimeout->setSuffix(QStringLiteral(" ms"));
        m_traceTimeout->setFixedWidth(106);
        m_traceTimeout->setProperty("testId", QStringLiteral("diagTraceTimeout"));
        h->addWidget(m_traceTimeout);
#ifdef Q_OS_WIN
        m_traceNoResolve = new QCheckBox(QStringLiteral("不解析主机名 (-d)"));
#else
        m_traceNoResolve = new QCheckBox(QStringLiteral("不解析主机名 (-n)"));
#endif
        m_traceNoResolve->setChecked(true);
        m_traceNoResolve->setProperty("testId", QStringLiteral("diagTraceNoResolve"));
        h->addWidget(m_traceNoResolve);
        hint = QStringLiteral("关闭主机名解析可明显加快逐跳输出。");
    } else {
        h->addWidget(UiKit::makeFieldLabel(QStringLiteral("命令")));
        m_ipconfigMode = UiKit::makeComboBox();
        for (const DiagCommands::IpConfigItem &item : DiagCommands::ipconfigItems())
            m_ipconfigMode->addItem(item.text, item.argument);
        m_ipconfigMode->setFixedWidth(212);
        m_ipconfigMode->setProperty("testId", QStringLiteral("diagIpconfigMode"));
        h->addWidget(m_ipconfigMode);
        hint = QStringLiteral("查看地址、网关、DNS 与适配器状态，也可刷新本机 DNS 缓存。");
    }
    h->addSpacing(8);
    h->addWidget(panelHint(hint), 1);
    return panel;
}

QString NetDiagPage::group() const
{
    switch (mode) {
    case Ping:
        return QStringLiteral("diagPing");
    case Tracert:
        return QStringLiteral("diagTracert");
    case IpConfig:
        break;
    }
    return QStringLiteral("diagIpConfig");
}

QVariant NetDiagPage::readDiagValue(const QString &key, const QVariant &def) const
{
    // Values of the mode's own group win; older settings kept one shared group.
    if (UiState::settings().contains(UiState::key(group(), key)))
        return UiState::readValue(group(), key, def);
    return UiState::readValue(QStringLiteral("diag"), key, def);
}

void NetDiagPage::saveState()
{
    const QString g = group();
    if (mode == Ping) {
        UiState::writeValue(g, QStringLiteral("target"), m_target->text());
        UiState::writeValue(g, QStringLiteral("pingCount"), m_pingCount->value());
        UiState::writeValue(g, QStringLiteral("pingContinuous"), m_pingContinuous->isChecked());
        UiState::writeValue(g, QStringLiteral("pingSize"), m_pingSize->value());
        UiState::writeValue(g, QStringLiteral("pingTimeout"), m_pingTimeout->value());
    } else if (mode == Tracert) {
        UiState::writeValue(g, QStringLiteral("target"), m_target->text());
        UiState::writeValue(g, QStringLiteral("traceHops"), m_traceHops->value());
        UiState::writeValue(g, QStringLiteral("traceTimeout"), m_traceTimeout->value());
        UiState::writeValue(g, QStringLiteral("traceNoResolve"), m_traceNoResolve->isChecked());
    } else {
        UiState::writeValue(g, QStringLiteral("ipconfigMode"), m_ipconfigMode->currentIndex());
    }
    UiState::writeValue(g, QStringLiteral("autoScroll"), m_autoScroll->isChecked());
}

void NetDiagPage::restoreState()
{
    if (m_target) {
        const QString target = readDiagValue(QStringLiteral("target"), m_target->text()).toString();
        if (!target.isEmpty())
            m_target->setText(target);
    }
    if (mode == Ping) {
        setSpin(m_pingCount, readDiagValue(QStringLiteral("pingCount"), m_pingCount->value()));
        m_pingContinuous->setChecked(readDiagValue(QStringLiteral("pingContinuous"), false).toBool());
        setSpin(m_pingSize, readDiagValue(QStringLiteral("pingSize"), m_pingSize->value()));
        setSpin(m_pingTimeout, readDiagValue(QStringLiteral("pingTimeout"), m_pingTimeout->value()));
        m_pingCount->setEnabled(!m_pingContinuous->isChecked());
    } else if (mode == Tracert) {
        setSpin(m_traceHops, readDiagValue(QStringLiteral("traceHops"), m_traceHops->value()));
        setSpin(m_traceTimeout, readDiagValue(QStringLiteral("traceTimeout"), m_traceTimeout->value()));
        m_traceNoResolve->setChecked(readDiagValue(QStringLiteral("traceNoResolve"), true).toBool());
    } else {
        bool ok = false;
        const int index = readDiagValue(QStringLiteral("ipconfigMode"), 0).toInt(&ok);
        if (ok && index >= 0 && index < m_ipconfigMode->count())
            m_ipconfigMode->setCurrentIndex(index);
    }
    m_autoScroll->setChecked(readDiagValue(QStringLiteral("autoScroll"), true).toBool());
    updateCommandPreview();
}

bool NetDiagPage::isContinuousPing() const
{
    return mode == Ping && m_pingContinuous->isChecked();
}

NetDiagPage::Command NetDiagPage::buildCommand() const
{
    DiagCommands::Command c;
    if (mode == Ping) {
        DiagCommands::PingOptions o;
        o.target = m_target->text().trimmed();
        o.continuous = m_pingContinuous->isChecked();
        o.count = m_pingCount->value();
        o.size = m_pingSize->value();
        o.timeoutMs = m_pingTimeout->value();
        c = DiagCommands::pingCommand(o);
    } else if (mode == Tracert) {
        DiagCommands::TraceOptions o;
        o.target = m_target->text().trimmed();
        o.noResolve = m_traceNoResolve->isChecked();
        o.hops = m_traceHops->value();
        o.timeoutMs = m_traceTimeout->value();
        c = DiagCommands::traceCommand(o);
    } else {
        c = DiagCommands::ipconfigCommand(m_ipconfigMode->currentData().toString());
    }
    return Command{c.program, c.arguments, c.display};
}

void NetDiagPage::updateCommandPreview()
{
    if (m_target && m_target->text().trimmed().isEmpty())
        UiKit::setTrText(m_preview, QStringLiteral("命令：等待填写目标主机"));
    else
        UiKit::setTrText(m_preview, QStringLiteral("命令：%1").arg(buildCommand().display));
}

void NetDiagPage::setChip(const QString &text, const QString &state)
{
    UiKit::setChipState(m_chip, text, state);
    I18n::translateWidget(m_chip);
}

void NetDiagPage::runCommand()
{
    if (running)
        return;
    if (m_target) {
        const QString target = m_target->text().trimmed();
        if (target.isEmpty()) {
            setChip(QStringLiteral("缺少目标"), QStringLiteral("err"));
            UiKit::setTrText(m_summary, QStringLiteral("请输入目标域名或 IP 地址后再执行。"));
            m_target->setFocus();
            return;
        }
        // The target is one argument of its own, never a shell word; it still must not pass
        // for an option of the tool.
        const QString problem = DiagCommands::checkTarget(target);
        if (!problem.isEmpty()) {
            setChip(QStringLiteral("目标无效"), QStringLiteral("err"));
            UiKit::setTrText(m_summary, problem);
            m_target->setFocus();
            return;
        }
    }
    const Command command = buildCommand();

    ++m_runId;
    rawOutput.clear();
    stopRequested = false;
    runTimer.start();
    outputHeader = QStringLiteral("> %1\n").arg(command.display);
    m_console->setPlainText(outputHeader);
    m_flushTimer->stop();
    m_decoder = UiKit::StreamDecoder();
    m_pendingText.clear();
    m_pendingDropped = false;
    m_ended = false;
    m_shownChars = 0;
    m_lastLineChars = 0;
    outputDropped = false;

    setRunning(true);
    setChip(QStringLiteral("执行中"), QStringLiteral("warn"));
    if (isContinuousPing())
        UiKit::setTrText(m_summary, QStringLiteral("持续 Ping 执行中，点击「停止」结束。"));
    else
        UiKit::setTrText(m_summary, QStringLiteral("已执行 %1").arg(command.display));
    ProcessRunner::start(m_process, command.program, command.arguments);
}

void NetDiagPage::setRunning(bool on)
{
    running = on;
    m_options->setEnabled(!on);
    if (m_target)
        m_target->setEnabled(!on);
    m_run->setEnabled(!on);
    m_stop->setEnabled(on);
    UiKit::setTrText(m_run, on ? QStringLiteral("执行中…") : runText(mode));
    I18n::translateWidget(m_run);
}

void NetDiagPage::stopCommand()
{
    if (!running || m_process->state() == QProcess::NotRunning)
        return;
    stopRequested = true;
    setChip(QStringLiteral("停止中"), QStringLiteral("warn"));
    // As Ctrl+C would: ping then prints its statistics before it exits. Whatever ignores that is
    // killed a little later, with everything it started.
    ProcessRunner::interrupt(m_process);
    const quint64 id = m_runId;
    QTimer::singleShot(StopGraceMs, this, [this, id] {
        if (id == m_runId && running)
            ProcessRunner::kill(m_process);
    });
}

void NetDiagPage::onReadyRead()
{
    const QByteArray chunk = m_process->readAll();
    if (chunk.isEmpty())
        return;
    rawOutput += chunk;
    // The buffer only feeds the summaries; the console takes the new text alone.
    if (rawOutput.size() > MaxBytes) {
        const int from = rawOutput.size() - KeepBytes;
        const int lf = rawOutput.indexOf('\n', from);
        rawOutput.remove(0, (lf >= 0 ? lf : from) + 1);
    }
    m_pendingText += m_decoder.feed(chunk);
    // More than the console keeps is waiting: only its tail can stay anyway.
    if (m_pendingText.size() > MaxBytes) {
        const int from = m_pendingText.size() - KeepBytes;
        const int lf = m_pendingText.indexOf(QLatin1Char('\n'), from);
        m_pendingText.remove(0, (lf >= 0 ? lf : from) + 1);
        m_pendingDropped = true;
    }
    scheduleFlush();
}

void NetDiagPage::scheduleFlush()
{
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void NetDiagPage::onProcessError(QProcess::ProcessError error)
{
    if (error == QProcess::Timedout)
        return;
    if (error == QProcess::FailedToStart) {
        QString reason = m_process ? m_process->errorString() : QString();
        if (reason.isEmpty())
            reason = I18n::tr(QStringLiteral("未知原因"));
        appendConsoleLine(I18n::tr(QStringLiteral("[错误] 命令无法启动：%1\n请确认系统命令可用（%2）。"))
                              .arg(reason, m_preview->text()));
        setRunning(false);
        setChip(QStringLiteral("启动失败"), QStringLiteral("err"));
        UiKit::setTrText(m_summary, QStringLiteral("无法启动命令：%1").arg(reason));
        return;
    }
    const QString reason = m_process->errorString();
    if (!reason.isEmpty())
        UiKit::setTrText(m_summary, QStringLiteral("进程异常：%1").arg(reason));
}

void NetDiagPage::flushOutput()
{
    m_flushTimer->stop();
    // One slice per turn of the event loop, so a burst never holds the window for long.
    int take = qMin(m_pendingText.size(), FlushChars);
    // A CR at the end may be the first half of a CR LF that the next read completes.
    if (take > 0 && m_pendingText.at(take - 1) == QLatin1Char('\r')) {
        if (take < m_pendingText.size())
            ++take;
        else if (!m_ended)
            --take;
    }
    const QString text = DiagParsers::normalizeNewlines(m_pendingText.left(take));
    m_pendingText.remove(0, take);

    if (m_pendingDropped) {
        m_pendingDropped = false;
        outputDropped = true;
        m_console->setPlainText(outputHeader + I18n::tr(QStringLiteral("[较早的输出已丢弃]\n")));
        m_shownChars = 0;
        m_lastLineChars = 0;
    }

    QScrollBar *bar = m_console->verticalScrollBar();
    const int oldValue = bar->value();
    const int oldMax = bar->maximum();
    const bool stick = m_autoScroll->isChecked() || oldValue >= oldMax - 4;

    if (!text.isEmpty()) {
        QTextCursor cursor(m_console->document());
        cursor.movePosition(QTextCursor::End);
        const QString shown = UiKit::breakLongLines(text, MaxLineChars, &m_lastLineChars);
        cursor.insertText(shown);
        m_shownChars += shown.size();
        trimConsole();
    }
    if (oldValue >= oldMax || stick)
        bar->setValue(bar->maximum());
    else
        bar->setValue(oldValue);

    const bool more = !m_pendingText.isEmpty() && (m_ended || m_pendingText != QLatin1String("\r"));
    if (more) {
        m_flushTimer->start(0);
        return;
    }
    if (isContinuousPing() && running && !m_ended)
        updateRunStatus(DiagParsers::normalizeNewlines(UiKit::decodeText(rawOutput)));
    if (m_ended && running)
        finishRun();
}

// Beyond MaxBytes characters of output the oldest go, at a line boundary, down to KeepBytes;
// the header stays and a notice under it says that output was dropped.
void NetDiagPage::trimConsole()
{
    if (m_shownChars <= MaxBytes)
        return;
    QTextDocument *doc = m_console->document();
    const QString notice = I18n::tr(QStringLiteral("[较早的输出已丢弃]\n"));
    const int head = outputHeader.size() + (outputDropped ? notice.size() : 0);
    // Cut after the line that holds the first character to keep (a block is a line).
    const int from = head + m_shownChars - KeepBytes;
    const QTextBlock block = doc->findBlock(from);
    const int end = block.isValid() && block.next().isValid() ? block.next().position() : from + 1;
    QTextCursor cursor(doc);
    cursor.setPosition(head);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_shownChars -= end - head;
    if (!outputDropped) {
        cursor.setPosition(outputHeader.size());
        cursor.insertText(notice);
        outputDropped = true;
    }
}

void NetDiagPage::updateRunStatus(const QString &text)
{
    const DiagParsers::PingStats stats = DiagParsers::parsePingStats(text);
    QStringList parts;
    parts << I18n::tr(QStringLiteral("持续执行中"));
    parts << I18n::tr(QStringLiteral("应答 %1 次")).arg(stats.replies);
    if (stats.lastTimeMs >= 0)
        parts << I18n::tr(QStringLiteral("最近 %1 ms")).arg(stats.lastTimeMs);
    const double secs = runTimer.isValid() ? runTimer.elapsed() / 1000.0 : 0.0;
    parts << I18n::tr(QStringLiteral("已运行 %1 s")).arg(secs, 0, 'f', 1);
    m_summary->setText(parts.join(Sep));
}

QString NetDiagPage::modeSummary(const QString &text) const
{
    if (mode == Ping) {
        const DiagParsers::PingSummary s = DiagParsers::summarizePing(text);
        QStringList parts;
        if (!s.lossPercent.isEmpty())
            parts << I18n::tr(QStringLiteral("丢包 %1%")).arg(s.lossPercent);
        if (!s.averageMs.isEmpty())
            parts << I18n::tr(QStringLiteral("平均 %1 ms")).arg(s.averageMs);
        if (parts.isEmpty() && s.replied)
            parts << I18n::tr(QStringLiteral("收到应答"));
        return parts.join(Sep);
    }
    if (mode == Tracert) {
        const int hops = DiagParsers::summarizeTraceHops(text);
        return hops > 0 ? I18n::tr(QStringLiteral("%1 跳有输出")).arg(hops) : QString();
    }
    const QString address = DiagParsers::summarizeIpconfig(text);
    return address.isEmpty() ? QString() : QStringLiteral("IPv4 %1").arg(address);
}

void NetDiagPage::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    onReadyRead();
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(200);
    onReadyRead();
    m_pendingText += m_decoder.flush();
    m_ended = true;
    m_exitCode = exitCode;
    m_exitStatus = status;
    m_endSeconds = runTimer.isValid() ? runTimer.elapsed() / 1000.0 : 0.0;
    // The summary follows once the console has taken all output.
    flushOutput();
}

void NetDiagPage::finishRun()
{
    const int exitCode = m_exitCode;
    const QProcess::ExitStatus status = m_exitStatus;
    const double secs = m_endSeconds;
    const QString text = DiagParsers::normalizeNewlines(UiKit::decodeText(rawOutput));
    const int lines = text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
    const bool continuous = isContinuousPing();

    QStringList parts;
    if (status == QProcess::NormalExit && exitCode == 0 && !continuous) {
        const QString summary = modeSummary(text);
        if (!summary.isEmpty())
            parts << summary;
    }
    if (continuous) {
        // Stopped like Ctrl+C, ping has printed its own statistics: loss and average lead.
        const QString summary = modeSummary(text);
        if (!summary.isEmpty() && summary != I18n::tr(QStringLiteral("收到应答")))
            parts << summary;
        const DiagParsers::PingStats stats = DiagParsers::parsePingStats(text);
        parts << I18n::tr(QStringLiteral("应答 %1 次")).arg(stats.replies);
        if (stats.lastTimeMs >= 0)
            parts << I18n::tr(QStringLiteral("最近 %1 ms")).arg(stats.lastTimeMs);
    }
    if (!stopRequested)
        parts << I18n::tr(QStringLiteral("退出码 %1")).arg(exitCode);
    parts << I18n::tr(QStringLiteral("%1 行").arg(lines));
    parts << QStringLiteral("%1 s").arg(secs, 0, 'f', 2);

    QString chipText;
    QString chipState;
    if (stopRequested) {
        chipText = QStringLiteral("已停止");
        chipState = QStringLiteral("warn");
    } else if (status == QProcess::CrashExit) {
        chipText = QStringLiteral("异常退出");
        chipState = QStringLiteral("err");
    } else if (exitCode != 0) {
        chipText = QStringLiteral("失败");
        chipState = QStringLiteral("err");
    } else {
        chipText = QStringLiteral("完成");
        chipState = QStringLiteral("ok");
    }

    if (lines > 0) {
        // One blank line before the footer, also when the output ended with its own line feed.
        if (!m_console->document()->lastBlock().text().isEmpty())
            m_console->appendPlainText(QString());
        m_console->appendPlainText(QStringLiteral("[%1] %2").arg(I18n::tr(chipText), parts.join(Sep)));
        m_console->verticalScrollBar()->setValue(m_console->verticalScrollBar()->maximum());
    }
    setRunning(false);
    setChip(chipText, chipState);
    m_summary->setText(parts.join(Sep));
    stopRequested = false;
}

void NetDiagPage::appendConsoleLine(const QString &text)
{
    // Output that ended with its own line feed already left an empty line to write into.
    QTextDocument *doc = m_console->document();
    if (!doc->isEmpty() && doc->lastBlock().text().isEmpty()) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    } else {
        m_console->appendPlainText(text);
    }
}

void NetDiagPage::copyOutput()
{
    if (m_console->document()->isEmpty())
        return;
    m_console->selectAll();
    QApplication::clipboard()->setText(m_console->toPlainText());
    QTextCursor cursor = m_console->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_console->setTextCursor(cursor);
    UiKit::setTrText(m_summary, QStringLiteral("输出已复制到剪贴板。"));
}

void NetDiagPage::clearOutput()
{
    m_console->clear();
    rawOutput.clear();
    m_pendingText.clear();
    m_pendingDropped = false;
    m_shownChars = 0;
    m_lastLineChars = 0;
    outputDropped = false;
    if (m_ended && running) {
        finishRun();
        return;
    }
    if (!running)
        UiKit::setTrText(m_summary, QStringLiteral("输出已清空。"));
}
