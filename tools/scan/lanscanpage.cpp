#include "lanscanpage.h"

#include "arptable.h"
#include "hexutil.h"
#include "i18n.h"
#include "icons.h"
#include "lanrange.h"
#include "portlist.h"
#include "probesocket.h"
#include "processrunner.h"
#include "scantable.h"
#include "tcphandshake.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The chip's text is translated when set and keeps its source for the in-place retranslation.
void setChip(QLabel *chip, const QString &source, const QString &state)
{
    UiKit::setChipState(chip, I18n::trTagged(chip, source, I18n::TextKey), state);
}

const QString kGroup = QStringLiteral("lanscan");
constexpr int kMaxLookups = 96;

const QColor kText(QStringLiteral("#334155"));
const QColor kNone(QStringLiteral("#cbd5e1"));
const QColor kPorts(QStringLiteral("#1d4ed8"));
const QString kDash = QStringLiteral("—");

QColor statusColour(LanHostStatus status)
{
    switch (status) {
    case LanHostStatus::Online: return QColor(QStringLiteral("#15803d"));
    case LanHostStatus::Arp: return QColor(QStringLiteral("#0369a1"));
    case LanHostStatus::Cancelled: return QColor(QStringLiteral("#b45309"));
    default: return QColor(QStringLiteral("#94a3b8"));
    }
}

void setTestId(QWidget *widget, const char *id)
{
    widget->setProperty("testId", QString::fromLatin1(id));
}

int prefixLength(quint32 mask)
{
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

void defaultLookup(const QString &address, QObject *context, std::function<void(const QHostInfo &)> done)
{
    QHostInfo::lookupHost(address, context, [done](const QHostInfo &info) { done(info); });
}

} // namespace

LanScanPage::LanScanPage(QWidget *parent)
    : QWidget(parent)
    , nameLookup(defaultLookup)
{
    resumeTimer = new QTimer(this);
    resumeTimer->setSingleShot(true);
    resumeTimer->setInterval(0);
    connect(resumeTimer, &QTimer::timeout, this, &LanScanPage::pumpQueue);
    buildUi();
    renewArpProcess();
    refreshInterfaces();
}

LanScanPage::~LanScanPage()
{
    running = false;
    finished = true;
    // A hanging arp run is killed with its whole group and left to end on its own.
    ProcessRunner::release(arpProcess);
    arpProcess = nullptr;
    releaseAllProbes();
    qDeleteAll(hosts);
    hosts.clear();
}

// A run still under way is let go (killed, never waited for), and the next run gets a fresh
// process: a released run cannot report into a later scan, nor keep one from starting arp.
void LanScanPage::renewArpProcess()
{
    ProcessRunner::release(arpProcess);
    arpProcess = ProcessRunner::create(this);
    arpProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(arpProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int, QProcess::ExitStatus) { onArpFinished(); });
    connect(arpProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) { onArpError(); });
}

// ---- building ------------------------------------------------------------------------------

void LanScanPage::buildUi()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(10);

    auto *rangeCard = new UiKit::Card(QStringLiteral("扫描范围"));
    stateChip = UiKit::makeChip(QStringLiteral("就绪"), QStringLiteral("idle"));
    setTestId(stateChip, "lanState");
    rangeCard->addHeaderWidget(stateChip);
    rangeCard->body()->setSpacing(8);

    // The rows wrap where the window is too narrow for the fields at their sizes.
    auto *row1 = new UiKit::FlowRow;
    subnetBox = UiKit::makeComboBox();
    subnetBox->setMinimumWidth(206);
    setTestId(subnetBox, "lanSubnet");
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("网段")), subnetBox});
    rangeEdit = UiKit::makeLineEdit(QStringLiteral("192.168.1.0/24"));
    rangeEdit->setText(QStringLiteral("192.168.1.0/24"));
    rangeEdit->setMinimumWidth(190);
    setTestId(rangeEdit, "lanRange");
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("范围")), rangeEdit}, 1);
    auto *refreshButton = UiKit::makeGhostButton(QStringLiteral("刷新网卡"));
    refreshButton->setToolTip(QStringLiteral("重新枚举本机网卡"));
    setTestId(refreshButton, "lanRefresh");
    startButton = UiKit::makePrimaryButton(QStringLiteral("开始扫描"));
    startButton->setIcon(UiKit::makeIcon(6, QColor(QStringLiteral("#ffffff")), 14));
    startButton->setIconSize(QSize(14, 14));
    startButton->setMinimumWidth(102);
    setTestId(startButton, "lanStart");
    stopButton = UiKit::makeGhostButton(QStringLiteral("停止"));
    stopButton->setMinimumWidth(64);
    stopButton->setEnabled(false);
    setTestId(stopButton, "lanStop");
    row1->addGroup({refreshButton, startButton, stopButton});
    rangeCard->body()->addLayout(row1);

    auto *row2 = new UiKit::FlowRow;
    portsEdit = UiKit::makeLineEdit(QStringLiteral("80,443,445,22"));
    portsEdit->setText(QStringLiteral("80,443,445,139,135,22,3389,8080,502,5000,23,9100"));
    portsEdit->setMinimumWidth(320);
    setTestId(portsEdit, "lanPorts");
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("探测端口")), portsEdit}, 1);
    timeoutBox = UiKit::makeSpinBox(100, 5000, 300);
    timeoutBox->setSuffix(QStringLiteral(" ms"));
    timeoutBox->setFixedWidth(96);
    setTestId(timeoutBox, "lanTimeout");
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("超时")), timeoutBox});
    concurrencyBox = UiKit::makeSpinBox(1, 256, 128);
    concurrencyBox->setFixedWidth(78);
    setTestId(concurrencyBox, "lanConcurrency");
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("并发")), concurrencyBox});
    rangeCard->body()->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    row3->setSpacing(8);
    arpBox = new QCheckBox(QStringLiteral("读取 ARP 表补充"));
    arpBox->setChecked(true);
    arpBox->setToolTip(QStringLiteral("扫描结束后读取本机 ARP 缓存，补上不响应 TCP 探测的在线设备。"));
    setTestId(arpBox, "lanArp");
    row3->addWidget(arpBox);
    resolveBox = new QCheckBox(QStringLiteral("解析主机名"));
    resolveBox->setChecked(true);
    resolveBox->setToolTip(QStringLiteral("对在线主机做反向 DNS 查询，局域网内可能较慢或无结果。"));
    setTestId(resolveBox, "lanResolve");
    row3->addWidget(resolveBox);
    row3->addSpacing(8);
    feedbackLabel = UiKit::makeHint(QStringLiteral("支持 CIDR、起止地址与单 IP。"));
    feedbackLabel->setWordWrap(false);
    setTestId(feedbackLabel, "lanFeedback");
    row3->addWidget(feedbackLabel, 1);
    rangeCard->body()->addLayout(row3);
    page->addWidget(rangeCard);

    auto *resultCard = new UiKit::Card(QStringLiteral("扫描结果"));
    onlyAliveBox = new QCheckBox(QStringLiteral("仅显示在线"));
    setTestId(onlyAliveBox, "lanOnlyAlive");
    resultCard->addHeaderWidget(onlyAliveBox);
    auto *copyButton = UiKit::makeGhostButton(QStringLiteral("复制"));
    setTestId(copyButton, "lanCopy");
    resultCard->addHeaderWidget(copyButton);
    auto *exportButton = UiKit::makeGhostButton(QStringLiteral("导出 CSV"));
    setTestId(exportButton, "lanExport");
    resultCard->addHeaderWidget(exportButton);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    progressValue = ScanTable::makeStatTile(tiles, QStringLiteral("进度"), QStringLiteral("#0f172a"));
    onlineValue = ScanTable::makeStatTile(tiles, QStringLiteral("在线主机"), QStringLiteral("#15803d"));
    serviceValue = ScanTable::makeStatTile(tiles, QStringLiteral("有开放端口"), QStringLiteral("#1d4ed8"));
    deadValue = ScanTable::makeStatTile(tiles, QStringLiteral("无响应"), QStringLiteral("#94a3b8"));
    setTestId(progressValue, "lanSumProgress");
    setTestId(onlineValue, "lanSumOnline");
    setTestId(serviceValue, "lanSumService");
    setTestId(deadValue, "lanSumDead");
    tiles->addStretch(1);
    timeLabel = UiKit::makeHint(QStringLiteral("耗时 —"));
    setTestId(timeLabel, "lanSumTime");
    tiles->addWidget(timeLabel);
    resultCard->body()->addLayout(tiles);

    table = UiKit::makeTable({QStringLiteral("状态"), QStringLiteral("IP 地址"), QStringLiteral("MAC 地址"),
                              QStringLiteral("主机名"), QStringLiteral("延迟"), QStringLiteral("开放端口")},
                             resultCard);
    setTestId(table, "lanTable");
    QHeaderView *header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->resizeSection(3, 190);
    ScanTable::keepColumnsFitted(table); // the open ports take what is left
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    resultCard->body()->addWidget(table, 1);
    page->addWidget(resultCard, 1);

    connect(subnetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { pickSubnet(index); });
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        refreshInterfaces();
        updateInfo();
    });
    connect(rangeEdit, &QLineEdit::textChanged, this, [this] { updateInfo(); });
    connect(rangeEdit, &QLineEdit::returnPressed, this, [this] { startScan(); });
    connect(portsEdit, &QLineEdit::textChanged, this, [this] { updateInfo(); });
    connect(timeoutBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { updateInfo(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startScan(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { stopScan(); });
    connect(onlyAliveBox, &QCheckBox::toggled, this, [this] { applyOnlyAlive(); });
    connect(copyButton, &QPushButton::clicked, this, [this] { copySelectedRow(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) { copyIpCell(row, column); });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { showTableMenu(pos); });
}

// ---- parsing -------------------------------------------------------------------------------

QVector<quint32> LanScanPage::parseRange(const QString &text, QString *error)
{
    return LanRange::parse(text, error);
}

QVector<int> LanScanPage::parsePorts(const QString &text)
{
    return parsePortList(text, LanRange::kMaxPorts);
}

QString LanScanPage::statusText(LanHostStatus status)
{
    switch (status) {
    case LanHostStatus::Waiting: return QStringLiteral("等待");
    case LanHostStatus::Online: return QStringLiteral("在线");
    case LanHostStatus::Arp: return QStringLiteral("ARP");
    case LanHostStatus::NoResponse: return QStringLiteral("无响应");
    case LanHostStatus::Cancelled: return QStringLiteral("已取消");
    }
    return kDash;
}

QString LanScanPage::joinPorts(const QVector<int> &list)
{
    QStringList parts;
    parts.reserve(list.size());
    for (int port : list)
        parts << QString::number(port);
    return parts.join(QStringLiteral(", "));
}

// ---- interfaces ----------------------------------------------------------------------------

void LanScanPage::refreshInterfaces()
{
    const QString remembered = rangeEdit->text().trimmed();
    QStringList formerValues;
    for (int i = 0; i < subnetBox->count(); ++i)
        formerValues << subnetBox->itemData(i).toString();

    subnetBox->blockSignals(true);
    subnetBox->clear();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = nic.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const quint32 mask = entry.netmask().toIPv4Address();
            if (mask == 0 || mask == 0xFFFFFFFFu)
                continue;
            const int prefix = prefixLength(mask);
            const QString value = QStringLiteral("%1/%2").arg(LanRange::toDotted(entry.ip().toIPv4Address() & mask)).arg(prefix);
            if (subnetBox->findData(value) >= 0)
                continue;
            subnetBox->addItem(QStringLiteral("%1 · %2/%3").arg(nic.humanReadableName(), entry.ip().toString()).arg(prefix),
                               value);
        }
    }
    subnetBox->blockSignals(false);

    if (subnetBox->count() > 0) {
        if (!remembered.isEmpty() && !formerValues.contains(remembered))
            rangeEdit->setText(remembered);
        else
            rangeEdit->setText(subnetBox->itemData(0).toString());
    } else {
        UiKit::addTrItem(subnetBox, QStringLiteral("未检测到 IPv4 网卡"), QString());
    }
}

void LanScanPage::pickSubnet(int index)
{
    const QString value = subnetBox->itemData(index).toString();
    if (value.isEmpty())
        return;
    rangeEdit->setText(value);
    updateInfo();
}

// ---- scanning ------------------------------------------------------------------------------

void LanScanPage::setNameLookup(NameLookup lookup)
{
    nameLookup = lookup ? std::move(lookup) : NameLookup(defaultLookup);
}

void LanScanPage::startScan()
{
    if (running)
        return;
    QString error;
    const QVector<quint32> addresses = parseRange(rangeEdit->text(), &error);
    if (addresses.isEmpty()) {
        rangeEdit->setFocus();
        setFeedback(QStringLiteral("⚠ %1").arg(error));
        return;
    }
    const QVector<int> newPorts = parsePorts(portsEdit->text());
    if (newPorts.isEmpty()) {
        portsEdit->setFocus();
        setFeedback(QStringLiteral("⚠ 没有解析到有效的探测端口。"));
        return;
    }

    releaseAllProbes();
    ++generation;
    qDeleteAll(hosts);
    hosts.clear();
    order.clear();
    queue.clear();

    ports = newPorts;
    timeoutMs = timeoutBox->value();
    total = addresses.size();
    doneCount = onlineCount = openHostCount = noResponseCount = lookupCount = 0;
    arpHandled = false;
    finished = false;
    running = true;
    scanClock.restart();

    table->setUpdatesEnabled(false);
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(total);
    hosts.reserve(total);
    for (int i = 0; i < total; ++i) {
        auto *host = new LanHost;
        host->ip = addresses.at(i);
        host->row = i;
        hosts.insert(host->ip, host);
        order.append(host->ip);
        queue.append(host->ip);
        addRow(host);
        table->setRowHidden(i, false);
    }
    table->setUpdatesEnabled(true);

    startButton->setEnabled(false);
    stopButton->setEnabled(true);
    UiKit::setChipState(stateChip, QStringLiteral("扫描中"), QStringLiteral("warn"));
    UiKit::setTrText(timeLabel, QStringLiteral("扫描中…"));
    setFeedback(QStringLiteral("正在扫描 %1 个地址…").arg(total));
    updateProgress();
    pumpQueue();
}

void LanScanPage::pumpQueue()
{
    if (!running)
        return;
    // A probe answered synchronously inside connectToHost would re-enter here; the outer loop
    // picks up the work instead of stacking one call per address.
    if (pumping) {
        pumpAgain = true;
        return;
    }
    pumping = true;
    QElapsedTimer turn;
    turn.start();
    do {
        pumpAgain = false;
        concurrency = concurrencyBox->value();
        while (running && active.size() < concurrency && !queue.isEmpty()) {
            if (turn.nsecsElapsed() >= ProbeSocket::TurnBudgetNs) {
                resumeTimer->start();
                break;
            }
            LanHost *host = hosts.value(queue.takeFirst());
            if (!host || host->done)
                continue;
            if (host->nextPort < ports.size())
                startProbe(host);
            else
                finishHost(host);
        }
    } while (pumpAgain && running && !resumeTimer->isActive());
    pumping = false;
    if (running && queue.isEmpty() && active.isEmpty() && doneCount >= total)
        startArpLookup();
}

void LanScanPage::startProbe(LanHost *host)
{
    auto *probe = new LanProbe;
    probe->host = host;
    probe->port = ports.at(host->nextPort);
    probe->socket = ProbeSocket::create(this);
    probe->timer = new QTimer(this);
    probe->timer->setSingleShot(true);
    active.insert(probe->socket, probe);

    QTcpSocket *socket = probe->socket;
    probe->clock.start();
    socket->connectToHost(QHostAddress(host->ip), quint16(probe->port), QIODevice::ReadWrite);
    // A connect to this machine is mostly settled by now. Taken from the socket here, a refusal is
    // not tried a second time by the socket's own retry; the host then goes on from the queue.
    const ProbeSocket::Clock::Settled settled = probe->clock.settle(socket);
    const bool failedInCall = socket->state() == QAbstractSocket::UnconnectedState;
    if (settled.state != ProbeSocket::Clock::Settled::Pending || failedInCall) {
        if (settled.state == ProbeSocket::Clock::Settled::Connected)
            noteConnected(probe, settled.toItself);
        else if (settled.state == ProbeSocket::Clock::Settled::Failed ? Platform::isConnectionRefused(settled.error)
                                                                       : socket->error() == QAbstractSocket::ConnectionRefusedError)
            noteRefused(probe);
        releaseProbe(probe);
        ++host->nextPort;
        queue.prepend(host->ip);
        return;
    }
    connect(socket, &QTcpSocket::connected, this, [this, socket] { onProbeConnected(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { onProbeError(socket, error); });
    connect(probe->timer, &QTimer::timeout, this, [this, socket] {
        LanProbe *p = active.value(socket);
        if (p && !p->done)
            finishProbe(p);
    });
    probe->timer->start(timeoutMs);
}

void LanScanPage::onProbeConnected(QTcpSocket *socket)
{
    LanProbe *probe = active.value(socket);
    if (!probe || probe->done)
        return;
    noteConnected(probe, ProbeSocket::connectedToItself(socket));
    finishProbe(probe);
}

void LanScanPage::noteConnected(LanProbe *probe, bool toItself)
{
    LanHost *host = probe->host;
    if (!host->alive)
        host->latencyMs = probe->clock.resultMs(probe->socket);
    host->alive = true;
    // A socket that connected to itself met nothing listening: the host answered, the port is
    // not open.
    if (!toItself && !host->openPorts.contains(probe->port))
        host->openPorts.append(probe->port);
    updateRow(host);
}

void LanScanPage::noteRefused(LanProbe *probe)
{
    // A refusal is an answer: the host is there.
    if (probe->host->alive)
        return;
    probe->host->alive = true;
    probe->host->latencyMs = probe->clock.resultMs(probe->socket);
    updateRow(probe->host);
}

void LanScanPage::onProbeError(QTcpSocket *socket, int error)
{
    LanProbe *probe = active.value(socket);
    if (!probe || probe->done)
        return;
    if (error == QAbstractSocket::ConnectionRefusedError)
        noteRefused(probe);
    // Finished on the next turn of the event loop: the socket is still inside its own error
    // handling here and must not be aborted or deleted from under it.
    QPointer<QTcpSocket> weak(socket);
    QTimer::singleShot(0, this, [this, weak] {
        if (!weak)
            return;
        LanProbe *p = active.value(weak.data());
        if (p && !p->done)
            finishProbe(p);
    });
}

void LanScanPage::releaseProbe(LanProbe *probe)
{
    probe->done = true;
    probe->timer->stop();
    probe->socket->abort();
    active.remove(probe->socket);
    probe->socket->deleteLater();
    probe->timer->deleteLater();
    delete probe;
}

void LanScanPage::releaseAllProbes()
{
    const QList<LanProbe *> probes = active.values();
    active.clear();
    for (LanProbe *probe : probes)
        releaseProbe(probe);
}

void LanScanPage::finishProbe(LanProbe *probe)
{
    LanHost *host = probe->host;
    releaseProbe(probe);
    if (!running)
        return;
    ++host->nextPort;
    if (host->nextPort < ports.size()) {
        // The concurrency box may have been lowered since the last pump: then the host waits
        // at the front of the queue instead of keeping its probe slot.
        if (active.size() < concurrency)
            startProbe(host);
        else
            queue.prepend(host->ip);
    } else {
        finishHost(host);
    }
    pumpQueue();
}

void LanScanPage::finishHost(LanHost *host)
{
    if (host->done)
        return;
    host->done = true;
    ++doneCount;
    if (host->alive) {
        host->status = LanHostStatus::Online;
        ++onlineCount;
        if (!host->openPorts.isEmpty())
            ++openHostCount;
        if (resolveBox->isChecked() && lookupCount < kMaxLookups) {
            ++lookupCount;
            startLookup(host);
        }
    } else {
        host->status = LanHostStatus::NoResponse;
        ++noResponseCount;
    }
    updateRow(host);
    updateProgress();
}

void LanScanPage::startLookup(LanHost *host)
{
    const quint32 tag = generation;
    const quint32 ip = host->ip;
    const QString dotted = LanRange::toDotted(ip);
    nameLookup(dotted, this, [this, tag, ip, dotted](const QHostInfo &info) {
        if (tag != generation || info.error() != QHostInfo::NoError)
            return;
        LanHost *h = hosts.value(ip);
        if (!h)
            return;
        const QString name = info.hostName();
        if (name.isEmpty() || name == dotted)
            return;
        h->hostName = name;
        updateRow(h);
    });
}

// ---- ARP phase -----------------------------------------------------------------------------

void LanScanPage::startArpLookup()
{
    if (!running)
        return;
    if (!arpBox->isChecked() || !arpProcess) {
        finishScan();
        return;
    }
    setChip(stateChip, QStringLiteral("读取 ARP"), QStringLiteral("warn"));
    arpHandled = false;
    if (arpProcess->state() != QProcess::NotRunning)
        renewArpProcess();
    ProcessRunner::start(arpProcess, ArpTable::program(), ArpTable::arguments());
    arpProcess->closeWriteChannel();
}

void LanScanPage::onArpFinished()
{
    const QByteArray output = arpProcess->readAll();
    if (arpHandled || finished || !running)
        return;
    parseArpOutput(UiKit::decodeText(output));
    arpHandled = true;
    finishScan();
}

void LanScanPage::onArpError()
{
    if (arpHandled || finished || !running)
        return;
    arpHandled = true;
    finishScan();
}

void LanScanPage::parseArpOutput(const QString &text)
{
    const QVector<ArpTable::Record> records = ArpTable::parse(text);
    for (const ArpTable::Record &record : records) {
        LanHost *host = hosts.value(QHostAddress(record.ip).toIPv4Address());
        if (!host || !ArpTable::isUnicastMac(record.mac))
            continue;
        host->mac = record.mac;
        if (!host->alive) {
            if (host->status == LanHostStatus::NoResponse && noResponseCount > 0)
                --noResponseCount;
            host->alive = true;
            host->status = LanHostStatus::Arp;
            ++onlineCount;
        }
        updateRow(host);
    }
    updateProgress();
}

void LanScanPage::finishScan()
{
    if (finished || !running)
        return;
    finished = true;
    running = false;
    startButton->setEnabled(true);
    stopButton->setEnabled(false);
    const QString seconds = elapsedSeconds();
    UiKit::setTrText(timeLabel, QStringLiteral("耗时 %1 s").arg(seconds));
    UiKit::setChipState(stateChip, QStringLiteral("已完成"), QStringLiteral("ok"));
    setFeedback(QStringLiteral("扫描完成：%1 个地址，%2 台在线，%3 台有开放端口，用时 %4 s。")
                    .arg(total)
                    .arg(onlineCount)
                    .arg(openHostCount)
                    .arg(seconds));
    updateProgress();
    applyOnlyAlive();
}

void LanScanPage::stopScan()
{
    if (!running)
        return;
    running = false;
    finished = true;
    queue.clear();
    releaseAllProbes();
    if (arpProcess->state() != QProcess::NotRunning)
        renewArpProcess();
    for (quint32 ip : qAsConst(order)) {
        LanHost *host = hosts.value(ip);
        if (host && !host->done) {
            host->done = true;
            host->status = LanHostStatus::Cancelled;
            updateRow(host);
        }
    }
    doneCount = total;
    startButton->setEnabled(true);
    stopButton->setEnabled(false);
    const QString seconds = elapsedSeconds();
    UiKit::setChipState(stateChip, QStringLiteral("已停止"), QStringLiteral("warn"));
    UiKit::setTrText(timeLabel, QStringLiteral("已停止 · %1 s").arg(seconds));
    setFeedback(QStringLiteral("扫描已停止，已发现 %1 台在线主机。").arg(onlineCount));
    updateProgress();
    applyOnlyAlive();
}

QString LanScanPage::elapsedSeconds() const
{
    return QString::number(scanClock.elapsed() / 1000.0, 'f', 2);
}

// ---- table ---------------------------------------------------------------------------------

void LanScanPage::addRow(const LanHost *host)
{
    const int row = host->row;
    ScanTable::setTranslatedCell(table, row, 0, QStringLiteral("等待"), statusColour(LanHostStatus::Waiting));
    ScanTable::setCell(table, row, 1, LanRange::toDotted(host->ip), kText);
    ScanTable::setCell(table, row, 2, kDash, kNone);
    ScanTable::setCell(table, row, 3, kDash, kNone);
    ScanTable::setCell(table, row, 4, kDash, kNone);
    ScanTable::setCell(table, row, 5, QString(), kPorts);
}

void LanScanPage::updateRow(const LanHost *host)
{
    if (host->row < 0 || host->row >= table->rowCount())
        return;
    const int row = host->row;
    LanHostStatus shown = host->status;
    if (!host->done && shown == LanHostStatus::Waiting && host->alive)
        shown = LanHostStatus::Online;
    const bool bold = shown == LanHostStatus::Online || shown == LanHostStatus::Arp;
    ScanTable::setTranslatedCell(table, row, 0, statusText(shown), statusColour(shown), bold);
    if (host->mac.isEmpty())
        ScanTable::setCell(table, row, 2, kDash, kNone);
    else
        ScanTable::setCell(table, row, 2, host->mac, kText);
    if (host->hostName.isEmpty())
        ScanTable::setCell(table, row, 3, kDash, kNone);
    else
        ScanTable::setCell(table, row, 3, host->hostName, kText);
    if (host->latencyMs < 0)
        ScanTable::setCell(table, row, 4, kDash, kNone);
    else
        ScanTable::setCell(table, row, 4, QStringLiteral("%1 ms").arg(host->latencyMs), kText);
    const QString portText = joinPorts(host->openPorts);
    ScanTable::setCell(table, row, 5, portText, kPorts)->setToolTip(portText);
    if (onlyAliveBox->isChecked())
        table->setRowHidden(row, !host->alive);
}

void LanScanPage::updateProgress()
{
    progressValue->setText(QStringLiteral("%1 / %2").arg(doneCount).arg(total));
    onlineValue->setText(QString::number(onlineCount));
    serviceValue->setText(QString::number(openHostCount));
    deadValue->setText(QString::number(noResponseCount));
}

void LanScanPage::applyOnlyAlive()
{
    const bool only = onlyAliveBox->isChecked();
    for (quint32 ip : qAsConst(order)) {
        const LanHost *host = hosts.value(ip);
        if (host && host->row >= 0)
            table->setRowHidden(host->row, only && !host->alive);
    }
}

void LanScanPage::updateInfo()
{
    if (running) {
        setFeedback(QStringLiteral("正在扫描 %1 个地址…").arg(total));
        return;
    }
    QString error;
    const QVector<quint32> addresses = parseRange(rangeEdit->text(), &error);
    if (addresses.isEmpty()) {
        setFeedback(QStringLiteral("⚠ %1").arg(error));
        return;
    }
    setFeedback(QStringLiteral("共 %1 个地址 · 探测 %2 个端口 · 超时 %3 ms")
                    .arg(addresses.size())
                    .arg(parsePorts(portsEdit->text()).size())
                    .arg(timeoutBox->value()));
}

void LanScanPage::setFeedback(const QString &text)
{
    UiKit::setTrText(feedbackLabel, text);
}

// ---- copying -------------------------------------------------------------------------------

namespace {

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

void toClipboard(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

} // namespace

void LanScanPage::copySelectedRow()
{
    const int row = table->currentRow();
    if (row < 0) {
        setFeedback(QStringLiteral("请先选中一行再复制。"));
        return;
    }
    QStringList cells;
    for (int column = 0; column < 6; ++column)
        cells << cellText(table, row, column);
    toClipboard(cells.join(QLatin1Char('\t')));
    setFeedback(QStringLiteral("已复制：%1").arg(cellText(table, row, 1)));
}

void LanScanPage::copyIpCell(int row, int)
{
    const QString address = cellText(table, row, 1);
    toClipboard(address);
    setFeedback(QStringLiteral("已复制 %1").arg(address));
}

void LanScanPage::showTableMenu(const QPoint &pos)
{
    const QTableWidgetItem *item = table->itemAt(pos);
    if (!item)
        return;
    const int row = item->row();
    QMenu menu(this);
    QAction *copyIp = menu.addAction(QStringLiteral("复制 IP"));
    QAction *copyMac = menu.addAction(QStringLiteral("复制 MAC"));
    menu.addSeparator();
    QAction *copyAll = menu.addAction(QStringLiteral("复制整行"));
    QAction *chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (chosen == copyIp)
        toClipboard(cellText(table, row, 1));
    else if (chosen == copyMac)
        toClipboard(cellText(table, row, 2));
    else if (chosen == copyAll)
        toClipboard(QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(cellText(table, row, 1), cellText(table, row, 2), cellText(table, row, 3),
                             cellText(table, row, 5)));
}

// ---- CSV -----------------------------------------------------------------------------------

QString LanScanPage::csvField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

// A name from a reverse lookup is the one field a stranger controls; a leading formula sign
// would make a spreadsheet run it, so such a name is written with a leading apostrophe.
QString neutralizeFormula(const QString &text)
{
    static const QString signs = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && signs.contains(text.at(0)))
        return QLatin1Char('\'') + text;
    return text;
}

} // namespace

bool LanScanPage::writeCsv(const QString &path, QString *error) const
{
    QByteArray content("\xEF\xBB\xBF");
    content += QStringLiteral("状态,IP 地址,MAC 地址,主机名,延迟(ms),开放端口").toUtf8();
    content += "\r\n";
    const bool only = onlyAliveBox->isChecked();
    for (quint32 ip : order) {
        const LanHost *host = hosts.value(ip);
        if (!host || (only && !host->alive))
            continue;
        const QStringList fields = {statusText(host->status), LanRange::toDotted(host->ip), host->mac,
                                    neutralizeFormula(host->hostName),
                                    host->latencyMs < 0 ? QString() : QString::number(host->latencyMs),
                                    joinPorts(host->openPorts)};
        QStringList line;
        for (const QString &field : fields)
            line << csvField(field);
        content += line.join(QLatin1Char(',')).toUtf8();
        content += "\r\n";
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

void LanScanPage::exportCsv()
{
    if (order.isEmpty()) {
        setFeedback(QStringLiteral("还没有可导出的扫描结果。"));
        return;
    }
    const QString proposed =
        QStringLiteral("lan-scan-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出扫描结果"), proposed,
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (writeCsv(path, &error))
        setFeedback(QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)));
    else
        setFeedback(QStringLiteral("⚠ 导出失败：%1").arg(error));
}

// ---- saved state ---------------------------------------------------------------------------

void LanScanPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("subnet"), subnetBox->currentData().toString());
    UiState::writeValue(kGroup, QStringLiteral("range"), rangeEdit->text());
    UiState::writeValue(kGroup, QStringLiteral("ports"), portsEdit->text());
    UiState::writeValue(kGroup, QStringLiteral("timeout"), timeoutBox->value());
    UiState::writeValue(kGroup, QStringLiteral("concurrency"), concurrencyBox->value());
    UiState::writeValue(kGroup, QStringLiteral("arp"), arpBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("resolveNames"), resolveBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("onlyAlive"), onlyAliveBox->isChecked());
}

void LanScanPage::restoreState()
{
    const QString subnet = UiState::readString(kGroup, QStringLiteral("subnet"), QString());
    if (!subnet.isEmpty()) {
        const int index = subnetBox->findData(subnet);
        if (index >= 0)
            subnetBox->setCurrentIndex(index);
    }
    const QString range = UiState::readString(kGroup, QStringLiteral("range"), QString());
    if (!range.isEmpty())
        rangeEdit->setText(range);
    const QString portText = UiState::readString(kGroup, QStringLiteral("ports"), QString());
    if (!portText.isEmpty())
        portsEdit->setText(portText);
    timeoutBox->setValue(UiState::readInt(kGroup, QStringLiteral("timeout"), timeoutBox->value()));
    concurrencyBox->setValue(UiState::readInt(kGroup, QStringLiteral("concurrency"), concurrencyBox->value()));
    arpBox->setChecked(UiState::readBool(kGroup, QStringLiteral("arp"), arpBox->isChecked()));
    resolveBox->setChecked(UiState::readBool(kGroup, QStringLiteral("resolveNames"), resolveBox->isChecked()));
    onlyAliveBox->setChecked(UiState::readBool(kGroup, QStringLiteral("onlyAlive"), onlyAliveBox->isChecked()));
    updateInfo();
}
