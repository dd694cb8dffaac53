#include "modbuspage.h"

#include "i18n.h"
#include "logsink.h"
#include "modbusclient.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("modbus");
constexpr int kConnectTimeoutMs = 5000;
const QColor kOnColour(QStringLiteral("#15803d"));
const QColor kOffColour(QStringLiteral("#64748b"));

// Combo order; the item texts double as the function names.
struct FunctionEntry
{
    const char *name;
    uchar code;
};
const FunctionEntry kFunctions[] = {
    {"读线圈 (01)", 0x01},     {"读离散输入 (02)", 0x02}, {"读保持寄存器 (03)", 0x03}, {"读输入寄存器 (04)", 0x04},
    {"写单线圈 (05)", 0x05},   {"写单寄存器 (06)", 0x06}, {"写多线圈 (0F)", 0x0F},     {"写多寄存器 (10)", 0x10},
};
constexpr int kReadFunctionCount = 4; // indexes 0..3 are the reads, the only ones that poll

QString hex4(quint16 v)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString hex2Upper(uchar v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

quint16 u16At(const QByteArray &bytes, int offset)
{
    return quint16((quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)));
}

// A 16-bit number in decimal or, after "0x" in any letter case, in hexadecimal; nothing else
// (no sign, no blanks inside, no second prefix that the number parser would allow).
bool parseWord(const QString &text, quint16 *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? t.mid(2) : t;
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        const bool dec = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!(dec || (hex && letter)))
            return false;
    }
    bool ok = false;
    const uint v = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || v > 0xFFFF)
        return false;
    *value = quint16(v);
    return true;
}

// Address fields take "0x" hexadecimal as well as decimal, as the request card's hint says.
class AddressSpinBox : public QSpinBox
{
public:
    AddressSpinBox()
    {
        setRange(0, 65535);
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    }

protected:
    QValidator::State validate(QString &input, int &) const override
    {
        const QString t = input.trimmed();
        if (t.isEmpty() || t.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
            return QValidator::Intermediate;
        quint16 v = 0;
        return parseWord(t, &v) ? QValidator::Acceptable : QValidator::Invalid;
    }
    int valueFromText(const QString &text) const override
    {
        quint16 v = 0;
        return parseWord(text, &v) ? v : value();
    }
};

// Every request panel is one row: a label, the address, a label, the value field.
QWidget *panelOf(const QString &addressLabel, QWidget *address, const QString &valueLabel, QWidget *value,
                 bool valueStretches)
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(UiKit::makeFieldLabel(addressLabel));
    row->addWidget(address);
    row->addWidget(UiKit::makeFieldLabel(valueLabel));
    row->addWidget(value, valueStretches ? 1 : 0);
    if (!valueStretches)
        row->addStretch();
    return panel;
}

QSpinBox *addressSpin()
{
    QSpinBox *spin = new AddressSpinBox;
    spin->setFixedWidth(100);
    return spin;
}

} // namespace

ModbusPage::ModbusPage(QWidget *parent)
    : QWidget(parent)
{
    buildUi();
    m_sink = new UiKit::LogSink(m_log, this);
    m_sink->setSkippedMessage(QStringLiteral("日志写入跟不上，已略过 %1 帧的显示（请求与响应的处理不受影响）。"));
    m_client = new ModbusClient(this);
    m_pollTimer = new QTimer(this);
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(kConnectTimeoutMs);

    connect(m_client, &ModbusClient::connected, this, &ModbusPage::onClientConnected);
    connect(m_client, &ModbusClient::disconnected, this, &ModbusPage::onClientDisconnected);
    connect(m_client, &ModbusClient::errorOccurred, this, &ModbusPage::onClientError);
    connect(m_client, &ModbusClient::replyReceived, this, &ModbusPage::onReplyReceived);
    connect(m_client, &ModbusClient::exceptionReceived, this, &ModbusPage::onExceptionReceived);
    connect(m_client, &ModbusClient::requestTimedOut, this, &ModbusPage::onRequestTimedOut);
    connect(m_client, &ModbusClient::frameLogged, this, &ModbusPage::onFrameLogged);
    connect(m_pollTimer, &QTimer::timeout, this, &ModbusPage::onPollTick);
    connect(m_connectTimer, &QTimer::timeout, this, &ModbusPage::onConnectTimeout);
    connect(m_connectButton, &QPushButton::clicked, this, &ModbusPage::onConnectClicked);
    connect(m_host, &QLineEdit::returnPressed, this, &ModbusPage::onConnectClicked);
    connect(m_sendButton, &QPushButton::clicked, this, &ModbusPage::sendRequest);
    connect(m_function, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModbusPage::onFunctionChanged);
    connect(m_poll, &QCheckBox::toggled, this, &ModbusPage::onPollToggled);
    connect(m_pollInterval, QOverload<int>::of(&QSpinBox::valueChanged), this, &ModbusPage::onPollIntervalChanged);

    m_sink->append(UiKit::LogKind::SYS, QStringLiteral("填写从站地址后建立 Modbus TCP 连接。请求超时 3 秒。"));
    onFunctionChanged(m_function->currentIndex());
}

ModbusPage::~ModbusPage()
{
    m_client->disconnectFromHost();
}

// ---- layout ----------------------------------------------------------------------------------

void ModbusPage::buildUi()
{
    m_host = UiKit::makeLineEdit(QStringLiteral("192.168.1.10"));
    m_host->setText(QStringLiteral("127.0.0.1"));
    m_host->setMinimumWidth(150);
    m_host->setProperty("testId", QStringLiteral("modbusHost"));
    m_port = UiKit::makeSpinBox(1, 65535, 502);
    m_port->setFixedWidth(84);
    m_port->setProperty("testId", QStringLiteral("modbusPort"));
    m_unit = UiKit::makeSpinBox(0, 255, 1);
    m_unit->setFixedWidth(70);
    m_unit->setProperty("testId", QStringLiteral("modbusUnit"));
    m_connectButton = UiKit::makePrimaryButton(QStringLiteral("连接"));
    m_connectButton->setMinimumWidth(84);
    m_connectButton->setProperty("testId", QStringLiteral("modbusConnect"));
    m_stateChip = UiKit::makeChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    m_stateChip->setProperty("testId", QStringLiteral("modbusState"));

    m_function = UiKit::makeComboBox();
    for (const FunctionEntry &f : kFunctions)
        m_function->addItem(QString::fromUtf8(f.name));
    m_function->setProperty("testId", QStringLiteral("modbusFunction"));

    m_panels = new QStackedWidget;
    m_panels->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_panels->addWidget(buildReadPanel());
    m_panels->addWidget(buildCoilPanel());
    m_panels->addWidget(buildRegisterPanel());
    m_panels->addWidget(buildMultiCoilPanel());
    m_panels->addWidget(buildMultiRegisterPanel());

    m_sendButton = UiKit::makePrimaryButton(QStringLiteral("发送请求"));
    m_sendButton->setMinimumWidth(104);
    m_sendButton->setEnabled(false);
    m_sendButton->setProperty("testId", QStringLiteral("modbusSend"));
    m_poll = new QCheckBox(QStringLiteral("自动轮询"));
    m_poll->setEnabled(false);
    m_poll->setProperty("testId", QStringLiteral("modbusPoll"));
    m_pollInterval = UiKit::makeSpinBox(200, 60000, 1000);
    m_pollInterval->setSuffix(QStringLiteral(" ms"));
    m_pollInterval->setFixedWidth(106);

    m_summaryChip = UiKit::makeChip(QStringLiteral("待请求"), QStringLiteral("idle"));
    m_summaryChip->setProperty("testId", QStringLiteral("modbusSummaryChip"));
    m_summaryLabel = UiKit::makeHint(QStringLiteral("尚未发送请求。"));
    m_tabs = new QTabWidget;
    m_table = UiKit::makeTable({QStringLiteral("地址"), QStringLiteral("数值")}, m_tabs);
    UiKit::fitColumnsToViewport(m_table);
    m_table->setProperty("testId", QStringLiteral("modbusTable"));
    m_log = new UiKit::LogView;
    m_tabs->addTab(m_table, QStringLiteral("解析结果"));
    m_tabs->addTab(m_log, QStringLiteral("通讯日志"));

    // Left: connection and request cards.
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(10);

    auto *connCard = new UiKit::Card(QStringLiteral("连接"));
    auto *hostRow = new QHBoxLayout;
    hostRow->setSpacing(8);
    hostRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("IP")));
    hostRow->addWidget(m_host, 1);
    hostRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("端口")));
    hostRow->addWidget(m_port);
    hostRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("站号")));
    hostRow->addWidget(m_unit);
    auto *stateRow = new QHBoxLayout;
    stateRow->addWidget(m_connectButton);
    stateRow->addWidget(m_stateChip);
    stateRow->addStretch();
    stateRow->addWidget(UiKit::makeHint(QStringLiteral("Modbus TCP · 主站")));
    connCard->body()->addLayout(hostRow);
    connCard->body()->addLayout(stateRow);

    auto *reqCard = new UiKit::Card(QStringLiteral("请求"));
    auto *funcRow = new QHBoxLayout;
    funcRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("功能")));
    funcRow->addWidget(m_function, 1);
    auto *sendRow = new QHBoxLayout;
    sendRow->addWidget(m_poll);
    sendRow->addWidget(m_pollInterval);
    sendRow->addStretch();
    sendRow->addWidget(m_sendButton);
    reqCard->body()->addLayout(funcRow);
    reqCard->body()->addWidget(m_panels);
    reqCard->body()->addLayout(sendRow);
    reqCard->body()->addWidget(
        UiKit::makeHint(QStringLiteral("地址支持十进制或 0x 十六进制；多值使用逗号分隔。轮询仅对读取功能生效。")));

    leftLayout->addWidget(connCard);
    leftLayout->addWidget(reqCard);
    leftLayout->addStretch();

    // Right: the response card.
    auto *respCard = new UiKit::Card(QStringLiteral("响应"));
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    summaryRow->addWidget(m_summaryChip);
    summaryRow->addWidget(m_summaryLabel, 1);
    respCard->body()->addLayout(summaryRow);
    respCard->body()->addWidget(m_tabs, 1);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(left);
    splitter->addWidget(respCard);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    UiKit::keepSplitRatio(splitter, {400, 700});

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(splitter);
}

QWidget *ModbusPage::buildReadPanel()
{
    m_readAddress = addressSpin();
    m_readAddress->setProperty("testId", QStringLiteral("modbusReadAddress"));
    m_readCount = UiKit::makeSpinBox(1, 2000, 10);
    m_readCount->setFixedWidth(88);
    m_readCount->setProperty("testId", QStringLiteral("modbusReadCount"));
    return panelOf(QStringLiteral("起始地址"), m_readAddress, QStringLiteral("数量"), m_readCount, false);
}

QWidget *ModbusPage::buildCoilPanel()
{
    m_coilAddress = addressSpin();
    m_coilValue = UiKit::makeComboBox();
    m_coilValue->addItem(QStringLiteral("ON (0xFF00)"), 1);
    m_coilValue->addItem(QStringLiteral("OFF (0x0000)"), 0);
    return panelOf(QStringLiteral("地址"), m_coilAddress, QStringLiteral("值"), m_coilValue, false);
}

QWidget *ModbusPage::buildRegisterPanel()
{
    m_registerAddress = addressSpin();
    m_registerValue = UiKit::makeLineEdit(QStringLiteral("0 或 0x00FF"));
    m_registerValue->setText(QStringLiteral("0"));
    m_registerValue->setFixedWidth(130);
    return panelOf(QStringLiteral("地址"), m_registerAddress, QStringLiteral("值"), m_registerValue, false);
}

QWidget *ModbusPage::buildMultiCoilPanel()
{
    m_multiCoilAddress = addressSpin();
    m_multiCoilValues = UiKit::makeLineEdit(QStringLiteral("1,0,1,1"));
    m_multiCoilValues->setText(QStringLiteral("1,0,1,1"));
    return panelOf(QStringLiteral("起始地址"), m_multiCoilAddress, QStringLiteral("值列表"), m_multiCoilValues, true);
}

QWidget *ModbusPage::buildMultiRegisterPanel()
{
    m_multiRegisterAddress = addressSpin();
    m_multiRegisterValues = UiKit::makeLineEdit(QStringLiteral("100,200,300"));
    m_multiRegisterValues->setText(QStringLiteral("100,200,300"));
    return panelOf(QStringLiteral("起始地址"), m_multiRegisterAddress, QStringLiteral("值列表"), m_multiRegisterValues, true);
}

// ---- connection ------------------------------------------------------------------------------

void ModbusPage::onConnectClicked()
{
    if (m_client->isConnected()) {
        m_connectTimer->stop();
        m_client->disconnectFromHost();
        return;
    }
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        m_host->setFocus();
        return;
    }
    m_client->setUnitId(quint8(m_unit->value()));
    m_connecting = true;
    m_connectButton->setEnabled(false);
    m_host->setEnabled(false);
    m_port->setEnabled(false);
    UiKit::setChipState(m_stateChip, QStringLiteral("连接中…"), QStringLiteral("info"));
    m_connectTimer->start(kConnectTimeoutMs);
    m_client->connectToHost(host, quint16(m_port->value()));
}

void ModbusPage::onClientConnected()
{
    m_connecting = false;
    m_connectTimer->stop();
    m_connectButton->setEnabled(true);
    UiKit::setTrText(m_connectButton, QStringLiteral("断开"));
    m_host->setEnabled(false);
    m_port->setEnabled(false);
    m_sendButton->setEnabled(true);
    m_poll->setEnabled(m_function->currentIndex() < kReadFunctionCount);
    UiKit::setChipState(m_stateChip, QStringLiteral("已连接"), QStringLiteral("ok"));
    m_sink->append(UiKit::LogKind::OK, QStringLiteral("已连接 %1:%2，站号 %3。")
                                           .arg(m_host->text().trimmed(), QString::number(m_port->value()),
                                                QString::number(m_unit->value())));
}

void ModbusPage::onClientDisconnected()
{
    m_connecting = false;
    m_connectTimer->stop();
    resetConnectionUi(QStringLiteral("连接已断开"), QStringLiteral("idle"));
    m_sink->append(UiKit::LogKind::SYS, QStringLiteral("Modbus TCP 连接已断开。"));
}

void ModbusPage::onConnectTimeout()
{
    if (!m_connecting)
        return;
    m_client->disconnectFromHost();
    resetConnectionUi(QStringLiteral("连接超时（5 秒）"), QStringLiteral("err"));
}

void ModbusPage::resetConnectionUi(const QString &text, const QString &state)
{
    m_connecting = false;
    m_connectButton->setEnabled(true);
    UiKit::setTrText(m_connectButton, QStringLiteral("连接"));
    m_host->setEnabled(true);
    m_port->setEnabled(true);
    m_sendButton->setEnabled(false);
    m_poll->setChecked(false);
    m_poll->setEnabled(false);
    m_pollTimer->stop();
    UiKit::setChipState(m_stateChip, text, state);
}

void ModbusPage::onClientError(const QString &message)
{
    m_sink->append(UiKit::LogKind::ERR, message);
    const bool connected = m_client->isConnected();
    if (!connected && (m_connecting || m_client->isBusy()))
        resetConnectionUi(QStringLiteral("连接失败"), QStringLiteral("err"));
    if (connected) {
        m_sendButton->setEnabled(true);
        showRequestError(message);
    }
}

// A request that failed before or after the wire: the summary must not keep an earlier success.
void ModbusPage::showRequestError(const QString &message)
{
    UiKit::setChipState(m_summaryChip, QStringLiteral("请求错误"), QStringLiteral("err"));
    UiKit::setTrText(m_summaryLabel, message);
}

// ---- requests --------------------------------------------------------------------------------

void ModbusPage::onFunctionChanged(int index)
{
    m_panels->setCurrentIndex(index < kReadFunctionCount ? 0 : index - kReadFunctionCount + 1);
    m_readCount->setMaximum(index == 2 || index == 3 ? 125 : 2000);
    const bool canPoll = index < kReadFunctionCount && m_client->isConnected();
    m_poll->setEnabled(canPoll);
    if (index >= kReadFunctionCount && m_poll->isChecked())
        m_poll->setChecked(false);
}

void ModbusPage::sendRequest()
{
    if (!m_client->isConnected()) {
        m_sink->append(UiKit::LogKind::WARN, QStringLiteral("尚未建立 TCP 连接。"));
        return;
    }
    if (m_client->isBusy()) {
        m_sink->append(UiKit::LogKind::WARN, QStringLiteral("上一条请求仍在等待响应，已跳过。"));
        return;
    }
    m_client->setUnitId(quint8(m_unit->value()));
    m_requestCount = quint16(m_readCount->value());
    m_requestStart = 0;

    auto reject = [this](QWidget *field, const QString &message) {
        m_sink->append(UiKit::LogKind::ERR, message);
        showRequestError(message);
        field->setFocus();
    };

    bool sent = false;
    const int index = m_function->currentIndex();
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3: {
        m_requestStart = quint16(m_readAddress->value());
        const quint16 start = m_requestStart, count = m_requestCount;
        sent = index == 0   ? m_client->readCoils(start, count)
               : index == 1 ? m_client->readDiscreteInputs(start, count)
               : index == 2 ? m_client->readHoldingRegisters(start, count)
                            : m_client->readInputRegisters(start, count);
        break;
    }
    case 4:
        m_requestStart = quint16(m_coilAddress->value());
        m_requestCount = 1;
        sent = m_client->writeSingleCoil(m_requestStart, m_coilValue->currentData().toBool());
        break;
    case 5: {
        quint16 value = 0;
        if (!parseU16(m_registerValue->text(), &value)) {
            reject(m_registerValue, QStringLiteral("寄存器值无效，请输入 0–65535 或 0x0000–0xFFFF。"));
            return;
        }
        m_requestStart = quint16(m_registerAddress->value());
        m_requestCount = 1;
        sent = m_client->writeSingleRegister(m_requestStart, value);
        break;
    }
    case 6: {
        QVector<quint16> values;
        if (!parseU16List(m_multiCoilValues->text(), &values)) {
            reject(m_multiCoilValues, QStringLiteral("线圈值列表无效，请使用 1,0,1 格式。"));
            return;
        }
        QVector<bool> states;
        states.reserve(values.size());
        for (quint16 v : values) {
            if (v > 1) {
                reject(m_multiCoilValues, QStringLiteral("线圈值只能为 0 或 1。"));
                return;
            }
            states.append(v == 1);
        }
        m_requestStart = quint16(m_multiCoilAddress->value());
        m_requestCount = quint16(qMin(states.size(), 0xFFFF));
        sent = m_client->writeMultipleCoils(m_requestStart, states);
        break;
    }
    case 7: {
        QVector<quint16> values;
        if (!parseU16List(m_multiRegisterValues->text(), &values)) {
            reject(m_multiRegisterValues, QStringLiteral("寄存器值列表无效，请使用 100,200 或 0x64,0xC8 格式。"));
            return;
        }
        m_requestStart = quint16(m_multiRegisterAddress->value());
        m_requestCount = quint16(qMin(values.size(), 0xFFFF));
        sent = m_client->writeMultipleRegisters(m_requestStart, values);
        break;
    }
    default:
        return;
    }

    if (sent) {
        m_stopwatch.start();
        m_sendButton->setEnabled(false);
        setSummary(QStringLiteral("等待从站响应…"), QStringLiteral("info"));
    } else {
        m_sendButton->setEnabled(true);
    }
}

bool ModbusPage::parseU16(const QString &text, quint16 *value)
{
    return parseWord(text, value);
}

bool ModbusPage::parseU16List(const QString &text, QVector<quint16> *values)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    QVector<quint16> out;
    out.reserve(parts.size());
    for (const QString &part : parts) {
        quint16 v = 0;
        if (!parseU16(part, &v))
            return false;
        out.append(v);
    }
    *values = out;
    return true;
}

// ---- polling ---------------------------------------------------------------------------------

void ModbusPage::onPollToggled(bool checked)
{
    if (!checked) {
        m_pollTimer->stop();
        m_sink->append(UiKit::LogKind::INFO, QStringLiteral("自动轮询已停止。"));
        return;
    }
    if (!m_client->isConnected())
        return;
    if (m_function->currentIndex() >= kReadFunctionCount) {
        m_sink->append(UiKit::LogKind::WARN, QStringLiteral("自动轮询仅支持读取功能。"));
        m_poll->setChecked(false);
        return;
    }
    m_pollTimer->start(m_pollInterval->value());
    m_sink->append(UiKit::LogKind::INFO, QStringLiteral("自动轮询已开启，间隔 %1 ms。").arg(m_pollInterval->value()));
    sendRequest();
}

void ModbusPage::onPollTick()
{
    // A slow slave must not pile up requests: a tick that finds one in flight is simply skipped.
    if (!m_client->isConnected() || m_client->isBusy() || m_function->currentIndex() >= kReadFunctionCount)
        return;
    sendRequest();
}

void ModbusPage::onPollIntervalChanged(int value)
{
    if (m_pollTimer->isActive())
        m_pollTimer->start(value);
}

// ---- replies ---------------------------------------------------------------------------------

void ModbusPage::onFrameLogged(bool tx, const QByteArray &frame)
{
    // Formatted only when the sink writes it: a frame left out of a flood costs next to nothing.
    m_sink->appendTraffic(2, 1 + UiKit::LogSink::dumpRows(frame.size()), [tx, frame](UiKit::LogView &view) {
        view.appendRawWithDump(tx ? UiKit::LogKind::TX : UiKit::LogKind::RX,
                               QStringLiteral("%1 · %2 B").arg(tx ? QStringLiteral("TX") : QStringLiteral("RX")).arg(frame.size()),
                               frame);
    });
}

// The client passes on only replies that match the request in flight in function, unit, size and
// echo, so the data is read here without further checks.
void ModbusPage::onReplyReceived(uchar function, const QByteArray &data)
{
    m_sendButton->setEnabled(true);
    const qint64 ms = m_stopwatch.isValid() ? m_stopwatch.elapsed() : 0;
    QString level = QStringLiteral("ok");
    const QString on = QStringLiteral("ON"), off = QStringLiteral("OFF");

    const QString name = I18n::tr(functionName(function));
    QString summary;
    QVector<ResultRow> rows;
    switch (function) {
    case 0x01:
    case 0x02: {
        setResultColumns({QStringLiteral("地址"), QStringLiteral("状态"), QStringLiteral("位")});
        const int count = qMin(int(m_requestCount), 8 * (int(data.size()) - 1));
        rows.reserve(count);
        for (int i = 0; i < count; ++i) {
            const bool set = (quint8(data.at(1 + i / 8)) >> (i % 8)) & 1;
            rows.append({{QString::number(int(m_requestStart) + i), set ? on : off, QString::number(i)},
                         set ? kOnColour : kOffColour});
        }
        setResultRows(rows, 1);
        summary = QStringLiteral("%1 · %2 点 · %3 ms").arg(name).arg(count).arg(ms);
        break;
    }
    case 0x03:
    case 0x04: {
        setResultColumns({QStringLiteral("地址"), QStringLiteral("十进制"), QStringLiteral("有符号"), QStringLiteral("HEX")});
        const int n = (int(data.size()) - 1) / 2;
        rows.reserve(n);
        for (int i = 0; i < n; ++i) {
            const quint16 v = u16At(data, 2 * i + 1);
            rows.append({{QString::number(int(m_requestStart) + i), QString::number(v), QString::number(qint16(v)), hex4(v)}, {}});
        }
        setResultRows(rows, -1);
        summary = QStringLiteral("%1 · %2 个寄存器 · %3 B · %4 ms").arg(name).arg(n).arg(data.size()).arg(ms);
        break;
    }
    case 0x05: {
        setResultColumns({QStringLiteral("地址"), QStringLiteral("状态"), QStringLiteral("原始值")});
        const quint16 address = u16At(data, 0), raw = u16At(data, 2);
        const bool set = raw == 0xFF00;
        setResultRows({{{QString::number(address), set ? on : off, hex4(raw)}, set ? kOnColour : kOffColour}}, 1);
        summary = QStringLiteral("写单线圈成功 · 地址 %1 · %2 ms").arg(address).arg(ms);
        break;
    }
    case 0x06: {
        setResultColumns({QStringLiteral("地址"), QStringLiteral("写入值"), QStringLiteral("HEX")});
        const quint16 address = u16At(data, 0), value = u16At(data, 2);
        setResultRows({{{QString::number(address), QString::number(value), hex4(value)}, {}}}, -1);
        summary = QStringLiteral("写单寄存器成功 · 地址 %1 · 值 %2 · %3 ms").arg(address).arg(value).arg(ms);
        break;
    }
    case 0x0F:
    case 0x10: {
        setResultColumns({QStringLiteral("起始地址"), QStringLiteral("数量")});
        const quint16 start = u16At(data, 0), quantity = u16At(data, 2);
        setResultRows({{{QString::number(start), QString::number(quantity)}, kOnColour}}, -1);
        const QString what = function == 0x0F ? QStringLiteral("写多线圈") : QStringLiteral("写多寄存器");
        summary = QStringLiteral("%1 成功 · 起始 %2 · 数量 %3 · %4 ms").arg(I18n::tr(what)).arg(start).arg(quantity).arg(ms);
        break;
    }
    default:
        summary = QStringLiteral("功能码 0x%1 的响应已收到 · %2 B").arg(hex2Upper(function)).arg(data.size());
        level = QStringLiteral("warn");
        break;
    }

    setSummary(summary, level);
    m_sink->append(UiKit::LogKind::OK, summary);
    if (!m_poll->isChecked())
        m_tabs->setCurrentWidget(m_table);
}

void ModbusPage::onExceptionReceived(uchar function, uchar code)
{
    m_sendButton->setEnabled(true);
    const QString text = QStringLiteral("%1 · 异常码 0x%2（%3）")
                             .arg(I18n::tr(functionName(function)), hex2Upper(code), I18n::tr(exceptionName(code)));
    setSummary(text, QStringLiteral("err"));
    m_sink->append(UiKit::LogKind::ERR, text);
}

void ModbusPage::onRequestTimedOut()
{
    m_sendButton->setEnabled(true);
    setSummary(QStringLiteral("从站响应超时（3 秒），请检查站号、网络或设备状态。"), QStringLiteral("err"));
    m_sink->append(UiKit::LogKind::WARN, QStringLiteral("Modbus 请求超时（3 秒）。"));
}

// ---- presentation helpers --------------------------------------------------------------------

void ModbusPage::setSummary(const QString &text, const QString &level)
{
    QString word;
    if (level == QLatin1String("ok"))
        word = QStringLiteral("成功");
    else if (level == QLatin1String("err"))
        word = QStringLiteral("失败");
    else if (level == QLatin1String("warn"))
        word = QStringLiteral("异常");
    else
        word = QStringLiteral("进行中");
    UiKit::setChipState(m_summaryChip, word, level);
    UiKit::setTrText(m_summaryLabel, text);
}

void ModbusPage::setResultColumns(const QStringList &labels)
{
    m_table->clear();
    m_table->setColumnCount(labels.size());
    UiKit::setTrHeaders(m_table, labels);
    m_table->setRowCount(0);
}

// All rows in one go: a poll of 2000 coils must not lay the table out 2000 times.
void ModbusPage::setResultRows(const QVector<ResultRow> &rows, int wordColumn)
{
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const ResultRow &row = rows.at(r);
        for (int c = 0; c < row.texts.size(); ++c) {
            auto *item = new QTableWidgetItem;
            if (c == wordColumn) {
                UiKit::setTrText(item, row.texts.at(c));
            } else {
                item->setText(row.texts.at(c));
            }
            if (row.colour.isValid())
                item->setForeground(row.colour);
            m_table->setItem(r, c, item);
        }
    }
    m_table->setUpdatesEnabled(true);
}

QString ModbusPage::functionName(uchar code)
{
    for (const FunctionEntry &f : kFunctions)
        if (f.code == code)
            return QString::fromUtf8(f.name);
    return QStringLiteral("功能码 0x%1").arg(hex2Upper(code));
}

QString ModbusPage::exceptionName(uchar code)
{
    switch (code) {
    case 1: return QStringLiteral("非法功能码");
    case 2: return QStringLiteral("非法数据地址");
    case 3: return QStringLiteral("非法数据值");
    case 4: return QStringLiteral("从站设备故障");
    case 5: return QStringLiteral("确认（处理中）");
    case 6: return QStringLiteral("从站设备忙");
    case 8: return QStringLiteral("存储奇偶校验错");
    case 10: return QStringLiteral("网关路径不可用");
    case 11: return QStringLiteral("网关目标设备无响应");
    default: return QStringLiteral("未知异常");
    }
}

// ---- settings --------------------------------------------------------------------------------

void ModbusPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("host"), m_host->text());
    UiState::writeValue(kGroup, QStringLiteral("port"), m_port->value());
    UiState::writeValue(kGroup, QStringLiteral("unit"), m_unit->value());
    UiState::writeValue(kGroup, QStringLiteral("function"), m_function->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("readAddress"), m_readAddress->value());
    UiState::writeValue(kGroup, QStringLiteral("readCount"), m_readCount->value());
    UiState::writeValue(kGroup, QStringLiteral("coilAddress"), m_coilAddress->value());
    UiState::writeValue(kGroup, QStringLiteral("coilValue"), m_coilValue->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("registerAddress"), m_registerAddress->value());
    UiState::writeValue(kGroup, QStringLiteral("registerValue"), m_registerValue->text());
    UiState::writeValue(kGroup, QStringLiteral("multiCoilAddress"), m_multiCoilAddress->value());
    UiState::writeValue(kGroup, QStringLiteral("multiCoilValues"), m_multiCoilValues->text());
    UiState::writeValue(kGroup, QStringLiteral("multiRegisterAddress"), m_multiRegisterAddress->value());
    UiState::writeValue(kGroup, QStringLiteral("multiRegisterValues"), m_multiRegisterValues->text());
    UiState::writeValue(kGroup, QStringLiteral("pollInterval"), m_pollInterval->value());
}

void ModbusPage::restoreState()
{
    auto text = [](QLineEdit *edit, const QString &field) {
        const QString v = UiState::readString(kGroup, field, edit->text());
        if (!v.isEmpty())
            edit->setText(v);
    };
    auto spin = [](QSpinBox *box, const QString &field) { box->setValue(UiState::readInt(kGroup, field, box->value())); };
    auto combo = [](QComboBox *box, const QString &field) {
        const int i = UiState::readInt(kGroup, field, box->currentIndex());
        if (i >= 0 && i < box->count())
            box->setCurrentIndex(i);
    };

    text(m_host, QStringLiteral("host"));
    spin(m_port, QStringLiteral("port"));
    spin(m_unit, QStringLiteral("unit"));
    combo(m_function, QStringLiteral("function")); // sets the read count's maximum first
    spin(m_readAddress, QStringLiteral("readAddress"));
    spin(m_readCount, QStringLiteral("readCount"));
    spin(m_coilAddress, QStringLiteral("coilAddress"));
    combo(m_coilValue, QStringLiteral("coilValue"));
    spin(m_registerAddress, QStringLiteral("registerAddress"));
    text(m_registerValue, QStringLiteral("registerValue"));
    spin(m_multiCoilAddress, QStringLiteral("multiCoilAddress"));
    text(m_multiCoilValues, QStringLiteral("multiCoilValues"));
    spin(m_multiRegisterAddress, QStringLiteral("multiRegisterAddress"));
    text(m_multiRegisterValues, QStringLiteral("multiRegisterValues"));
    spin(m_pollInterval, QStringLiteral("pollInterval"));
}
