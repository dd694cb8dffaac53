#include "telnetpage.h"

#include "hexutil.h"
#include "i18n.h"
#include "icons.h"
#include "telnetprotocol.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("telnet");
constexpr int kHistoryMax = 50;
constexpr int kHistorySaved = 20;
constexpr int kConsoleBlocks = 5000;
// The block limit bounds the number of lines, not their length. A server that never sends a line
// break must neither grow the console without end nor stall it: every insertion lays out the
// whole last line again. So a line is broken after this many characters, and past the total the
// oldest text drops off the top, as old lines do.
constexpr int kConsoleChars = 2000000;
// A read hands the console at most this much at a time, so a flooding server cannot stall the
// window in one go; the rest waits in the socket (and TCP slows the server down).
constexpr qint64 kReadChunk = 64 * 1024;

void setId(QWidget *w, const char *id)
{
    w->setProperty("testId", QString::fromLatin1(id));
}

QCheckBox *makeBox(const QString &text, bool checked, const char *id, const QString &tip = QString())
{
    auto *box = new QCheckBox(text);
    box->setChecked(checked);
    if (!tip.isEmpty())
        box->setToolTip(tip);
    setId(box, id);
    return box;
}

// A host typed by the user may hold characters a file name cannot (an IPv6 address, a slash).
QString fileNameSafe(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c < QLatin1Char(' ') || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace

TelnetPage::TelnetPage(QWidget *parent) : QWidget(parent)
{
    socket = new QTcpSocket(this);
    socket->setReadBufferSize(kReadChunk);
    resetDecoder();

    protocol = new TelnetProtocol(this);
    connect(protocol, &TelnetProtocol::dataReceived, this, &TelnetPage::appendReceived);
    connect(protocol, &TelnetProtocol::sendRequested, this, &TelnetPage::sendCommand);
    connect(protocol, &TelnetProtocol::infoReported, this, &TelnetPage::appendInfo);
    connect(protocol, &TelnetProtocol::serverEchoOffered, this, &TelnetPage::onServerEcho);
    connect(protocol, &TelnetProtocol::serverEchoWithdrawn, this, &TelnetPage::onServerEchoWithdrawn);
    connect(protocol, &TelnetProtocol::windowSizeRequested, this, &TelnetPage::sendWindowSize);

    buildUi();

    connect(socket, &QTcpSocket::connected, this, &TelnetPage::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TelnetPage::onDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &TelnetPage::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &TelnetPage::onSocketError);

    connectTimer = new QTimer(this);
    connectTimer->setObjectName(QStringLiteral("connectTimer"));
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(8000);
    connect(connectTimer, &QTimer::timeout, this, &TelnetPage::onConnectTimeout);

    appendInfo(QStringLiteral("输入主机与端口后点击「连接」，默认端口 23。"));
}

TelnetPage::~TelnetPage()
{
    // No handler may run into a page that is half destroyed.
    socket->disconnect(this);
    socket->abort();
}

void TelnetPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    // Connection card
    auto *connCard = new UiKit::Card(QStringLiteral("连接设置"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(UiKit::makeFieldLabel(QStringLiteral("主机")));
    m_hostEdit = UiKit::makeLineEdit(QStringLiteral("主机名或 IP，例如 192.168.0.10"));
    m_hostEdit->setText(QStringLiteral("127.0.0.1"));
    m_hostEdit->setMinimumWidth(220);
    setId(m_hostEdit, "telnetHost");
    row->addWidget(m_hostEdit, 1);
    row->addWidget(UiKit::makeFieldLabel(QStringLiteral("端口")));
    m_portSpin = UiKit::makeSpinBox(1, 65535, 23);
    m_portSpin->setFixedWidth(92);
    setId(m_portSpin, "telnetPort");
    row->addWidget(m_portSpin);
    m_connectButton = UiKit::makePrimaryButton(QStringLiteral("连接"));
    m_connectButton->setMinimumWidth(92);
    setId(m_connectButton, "telnetToggle");
    row->addWidget(m_connectButton);
    m_stateChip = UiKit::makeChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    setId(m_stateChip, "telnetState");
    row->addWidget(m_stateChip);
    connCard->body()->addLayout(row);

    m_hint = UiKit::makeHint(QStringLiteral("Telnet 默认端口 23，连接后自动完成选项协商。"));
    connCard->body()->addWidget(m_hint);

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(14);
    m_localEchoBox = makeBox(QStringLiteral("本地回显"), true, "telnetLocalEcho",
                             QStringLiteral("服务端不回显时，把输入内容显示在终端里。"));
    m_crlfBox = makeBox(QStringLiteral("追加 CRLF"), true, "telnetCrlf");
    m_hexBox = makeBox(QStringLiteral("HEX 发送"), false, "telnetHex");
    m_ansiBox = makeBox(QStringLiteral("过滤 ANSI"), true, "telnetAnsi",
                        QStringLiteral("去掉颜色、光标移动等转义序列，只保留可见文字。"));
    m_negotiationBox = makeBox(QStringLiteral("显示协商"), true, "telnetNegotiation",
                               QStringLiteral("在终端里显示 IAC 选项协商过程。"));
    for (QCheckBox *b : {m_localEchoBox, m_crlfBox, m_hexBox, m_ansiBox, m_negotiationBox})
        boxes->addWidget(b);
    boxes->addStretch();
    connCard->body()->addLayout(boxes);
    root->addWidget(connCard, 0);

    // Terminal card
    auto *termCard = new UiKit::Card(QStringLiteral("终端"));
    m_rxLabel = new QLabel(QStringLiteral("↓ 0 B"));
    m_rxLabel->setObjectName(QStringLiteral("Hint"));
    setId(m_rxLabel, "telnetStatRx");
    m_txLabel = new QLabel(QStringLiteral("↑ 0 B"));
    m_txLabel->setObjectName(QStringLiteral("Hint"));
    setId(m_txLabel, "telnetStatTx");
    QPushButton *clearButton = UiKit::makeLinkButton(QStringLiteral("清空"));
    setId(clearButton, "telnetClear");
    QPushButton *saveButton = UiKit::makeLinkButton(QStringLiteral("保存日志"));
    setId(saveButton, "telnetSaveLog");
    termCard->addHeaderWidget(m_rxLabel);
    termCard->addHeaderWidget(m_txLabel);
    termCard->addHeaderWidget(clearButton);
    termCard->addHeaderWidget(saveButton);

    m_console = new QPlainTextEdit;
    m_console->setObjectName(QStringLiteral("Console"));
    m_console->setReadOnly(true);
    m_console->setUndoRedoEnabled(false);
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_console->setMaximumBlockCount(kConsoleBlocks);
    m_console->setMinimumHeight(220);
    setId(m_console, "telnetTerminal");
    termCard->body()->addWidget(m_console, 1);
    root->addWidget(termCard, 1);

    // Input card
    auto *inputCard = new UiKit::Card;
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    auto *prompt = new QLabel(QStringLiteral(">"));
    prompt->setObjectName(QStringLiteral("FieldLabel"));
    inputRow->addWidget(prompt);
    m_input = UiKit::makeLineEdit(QStringLiteral("输入命令后回车发送，↑/↓ 浏览历史"));
    m_input->setEnabled(false);
    setId(m_input, "telnetInput");
    m_input->installEventFilter(this);
    inputRow->addWidget(m_input, 1);
    m_sendButton = UiKit::makePrimaryButton(QStringLiteral("发送"));
    m_sendButton->setIcon(UiKit::makeIcon(IconId::Send, QColor(QStringLiteral("#ffffff")), 14));
    m_sendButton->setMinimumWidth(84);
    m_sendButton->setEnabled(false);
    setId(m_sendButton, "telnetSend");
    inputRow->addWidget(m_sendButton);
    inputCard->body()->addLayout(inputRow);
    root->addWidget(inputCard, 0);

    connect(m_connectButton, &QPushButton::clicked, this, &TelnetPage::toggleConnection);
    connect(m_sendButton, &QPushButton::clicked, this, &TelnetPage::sendInput);
    connect(m_input, &QLineEdit::returnPressed, this, &TelnetPage::sendInput);
    connect(clearButton, &QPushButton::clicked, this, [this] {
        m_pendingText.clear();
        m_overwriteColumn = -1;
        m_console->clear();
    });
    // The user's own choice ends any claim of the server on the box.
    connect(m_localEchoBox, &QCheckBox::toggled, this, [this] {
        if (!m_settingEchoBox)
            m_echoTakenByServer = false;
    });
    connect(saveButton, &QPushButton::clicked, this, &TelnetPage::saveSessionLog);

    updateControls();
}

// ---- settings -------------------------------------------------------------------------------

void TelnetPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("host"), m_hostEdit->text().trimmed());
    UiState::writeValue(kGroup, QStringLiteral("port"), m_portSpin->value());
    UiState::writeValue(kGroup, QStringLiteral("localEcho"), m_localEchoBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("crlf"), m_crlfBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("hex"), m_hexBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("ansi"), m_ansiBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("negotiation"), m_negotiationBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("history"), QVariant(history.mid(qMax(0, history.size() - kHistorySaved))));
}

void TelnetPage::restoreState()
{
    const QString host = UiState::readString(kGroup, QStringLiteral("host"), QString());
    if (!host.isEmpty())
        m_hostEdit->setText(host);
    const int port = UiState::readInt(kGroup, QStringLiteral("port"), m_portSpin->value());
    if (port >= 1 && port <= 65535)
        m_portSpin->setValue(port);
    m_localEchoBox->setChecked(UiState::readBool(kGroup, QStringLiteral("localEcho"), m_localEchoBox->isChecked()));
    m_crlfBox->setChecked(UiState::readBool(kGroup, QStringLiteral("crlf"), m_crlfBox->isChecked()));
    m_hexBox->setChecked(UiState::readBool(kGroup, QStringLiteral("hex"), m_hexBox->isChecked()));
    m_ansiBox->setChecked(UiState::readBool(kGroup, QStringLiteral("ansi"), m_ansiBox->isChecked()));
    m_negotiationBox->setChecked(
        UiState::readBool(kGroup, QStringLiteral("negotiation"), m_negotiationBox->isChecked()));
    const QStringList stored = UiState::readValue(kGroup, QStringLiteral("history"), QVariant()).toStringList();
    if (!stored.isEmpty()) {
        // An edited settings file must not break the history's bound either.
        history = stored.mid(qMax(0, stored.size() - kHistoryMax));
        historyIndex = -1;
    }
}

// ---- connection -----------------------------------------------------------------------------

void TelnetPage::setChip(const QString &text, const QString &state)
{
    UiKit::setChipState(m_stateChip, text, state);
    I18n::translateWidget(m_stateChip);
}

void TelnetPage::toggleConnection()
{
    if (socket->state() != QAbstractSocket::UnconnectedState)
        disconnectFromServer();
    else
        connectToServer();
}

void TelnetPage::connectToServer()
{
    const QString host = m_hostEdit->text().trimmed();
    if (host.isEmpty()) {
        setChip(QStringLiteral("地址为空"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, QStringLiteral("请输入要连接的主机名或 IP 地址。"));
        I18n::translateWidget(m_hint);
        return;
    }
    const quint16 port = quint16(m_portSpin->value());

    protocol->reset();
    resetDecoder();
    rxBytes = 0;
    txBytes = 0;
    updateCounters();

    setChip(QStringLiteral("连接中"), QStringLiteral("busy"));
    UiKit::setTrText(m_hint, QStringLiteral("正在连接 %1:%2…").arg(host, QString::number(port)));
    I18n::translateWidget(m_hint);
    UiKit::setTrText(m_connectButton, QStringLiteral("断开"));
    I18n::translateWidget(m_connectButton);
    m_hostEdit->setEnabled(false);
    m_portSpin->setEnabled(false);

    connectTimer->start();
    appendInfo(QStringLiteral("连接 %1:%2").arg(host, QString::number(port)));
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void TelnetPage::disconnectFromServer()
{
    connectTimer->stop();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        const bool wasConnected = socket->state() == QAbstractSocket::ConnectedState;
        appendInfo(QStringLiteral("主动断开连接"));
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
        // A connection that never stood emits no disconnected signal; without this the chip
        // would go on saying "connecting".
        if (!wasConnected) {
            setChip(QStringLiteral("未连接"), QStringLiteral("idle"));
            UiKit::setTrText(m_hint, QStringLiteral("连接已断开。"));
            I18n::translateWidget(m_hint);
        }
    }
    updateControls();
}

void TelnetPage::onConnected()
{
    connectTimer->stop();
    // A terminal session: each keystroke goes out at once, not held back until the server
    // acknowledges the one before it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setChip(QStringLiteral("已连接"), QStringLiteral("ok"));
    const QString peer = socket->peerName().isEmpty() ? m_hostEdit->text().trimmed() : socket->peerName();
    UiKit::setTrText(m_hint, QStringLiteral("已连接 %1:%2，等待服务端输出。").arg(peer, QString::number(socket->peerPort())));
    I18n::translateWidget(m_hint);
    appendInfo(QStringLiteral("连接已建立"));
    updateControls();
    m_input->setFocus();
}

void TelnetPage::onDisconnected()
{
    connectTimer->stop();
    setChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, QStringLiteral("连接已断开。"));
    I18n::translateWidget(m_hint);
    appendInfo(QStringLiteral("连接已断开"));
    updateControls();
}

void TelnetPage::onSocketError()
{
    if (socket->error() == QAbstractSocket::RemoteHostClosedError
        || socket->state() == QAbstractSocket::ConnectedState)
        return; // the disconnected signal reports it
    connectTimer->stop();
    setChip(QStringLiteral("连接失败"), QStringLiteral("err"));
    m_hint->setText(socket->errorString());
    appendInfo(QStringLiteral("错误：%1").arg(socket->errorString()));
    updateControls();
}

void TelnetPage::onConnectTimeout()
{
    if (socket->state() == QAbstractSocket::ConnectedState)
        return;
    socket->abort();
    setChip(QStringLiteral("连接超时"), QStringLiteral("err"));
    UiKit::setTrText(m_hint, QStringLiteral("连接 %1:%2 超时，请检查地址、端口与网络。")
                                 .arg(m_hostEdit->text().trimmed(), QString::number(m_portSpin->value())));
    I18n::translateWidget(m_hint);
    appendInfo(QStringLiteral("连接超时"));
    updateControls();
}

void TelnetPage::onReadyRead()
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    rxBytes += bytes.size();
    m_batching = true;
    processIncoming(bytes);
    m_batching = false;
    flushTerminal();
    updateCounters();
}

void TelnetPage::updateControls()
{
    const QAbstractSocket::SocketState st = socket->state();
    const bool busy = st == QAbstractSocket::HostLookupState || st == QAbstractSocket::ConnectingState
                      || st == QAbstractSocket::ConnectedState;
    const bool connected = st == QAbstractSocket::ConnectedState;
    m_hostEdit->setEnabled(!busy);
    m_portSpin->setEnabled(!busy);
    UiKit::setTrText(m_connectButton, connected ? QStringLiteral("断开") : QStringLiteral("连接"));
    I18n::translateWidget(m_connectButton);
    m_input->setEnabled(connected);
    m_sendButton->setEnabled(connected);
    if (!connected)
        m_input->clear();
}

void TelnetPage::updateCounters()
{
    m_rxLabel->setText(QStringLiteral("↓ %1").arg(UiKit::formatBytes(rxBytes)));
    m_txLabel->setText(QStringLiteral("↑ %1").arg(UiKit::formatBytes(txBytes)));
}

// ---- protocol glue --------------------------------------------------------------------------

void TelnetPage::processIncoming(const QByteArray &bytes)
{
    protocol->processIncoming(bytes);
}

void TelnetPage::sendCommand(const QByteArray &bytes)
{
    if (bytes.isEmpty() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 n = socket->write(bytes);
    if (n > 0) {
        txBytes += n;
        updateCounters();
    }
}

void TelnetPage::sendWindowSize()
{
    m_console->ensurePolished();
    const QFontMetrics fm(m_console->font());
    int cw = fm.horizontalAdvance(QLatin1Char('M'));
    int ch = fm.lineSpacing();
    if (cw < 2)
        cw = 1;
    if (ch < 2)
        ch = 1;
    const QSize vp = m_console->viewport()->size();
    protocol->sendWindowSize(vp.width() / cw, vp.height() / ch);
}

void TelnetPage::setLocalEcho(bool on)
{
    m_settingEchoBox = true;
    m_localEchoBox->setChecked(on);
    m_settingEchoBox = false;
}

void TelnetPage::onServerEcho()
{
    if (!m_localEchoBox->isChecked())
        return;
    setLocalEcho(false);
    m_echoTakenByServer = true;
    appendInfo(QStringLiteral("服务端负责回显，已关闭本地回显"));
}

void TelnetPage::onServerEchoWithdrawn()
{
    if (!m_echoTakenByServer)
        return;
    m_echoTakenByServer = false;
    setLocalEcho(true);
    appendInfo(QStringLiteral("服务端不再回显，已恢复本地回显"));
}

// ---- console --------------------------------------------------------------------------------

void TelnetPage::appendTerminal(const QString &text)
{
    if (text.isEmpty())
        return;
    m_pendingText += text;
    if (!m_batching)
        flushTerminal();
}

void TelnetPage::flushTerminal()
{
    if (m_pendingText.isEmpty())
        return;
    QScrollBar *bar = m_console->verticalScrollBar();
    const int v = bar->value();
    const int m = bar->maximum();
    QTextDocument *doc = m_console->document();
    const QString pending = m_pendingText;
    m_pendingText.clear();
    for (int start = 0; start <= pending.size();) {
        const int cr = pending.indexOf(QLatin1Char('\r'), start);
        QString piece = pending.mid(start, cr < 0 ? -1 : cr - start);
        if (m_overwriteColumn >= 0 && !piece.isEmpty()) {
            // Written over the last line from the column, up to its end or the next line feed.
            const QTextBlock line = doc->lastBlock();
            const int length = line.length() - 1;
            const int feed = piece.indexOf(QLatin1Char('\n'));
            const int head = feed < 0 ? piece.size() : feed;
            const int n = qMax(0, qMin(head, length - m_overwriteColumn));
            if (n > 0) {
                QTextCursor cursor(doc);
                cursor.setPosition(line.position() + m_overwriteColumn);
                cursor.setPosition(line.position() + m_overwriteColumn + n, QTextCursor::KeepAnchor);
                cursor.insertText(piece.left(n));
            }
            m_overwriteColumn += n;
            piece.remove(0, n);
            if (feed >= 0 || m_overwriteColumn >= length)
                m_overwriteColumn = -1;
        }
        if (m_overwriteColumn < 0)
            appendAtEnd(doc, piece);
        if (cr < 0)
            break;
        m_overwriteColumn = doc->lastBlock().length() > 1 ? 0 : -1;
        start = cr + 1;
    }
    trimConsole();
    if (v >= m - 4)
        bar->setValue(bar->maximum());
}

void TelnetPage::appendAtEnd(QTextDocument *doc, const QString &piece)
{
    if (piece.isEmpty())
        return;
    int lineLength = doc->lastBlock().length() - 1;
    const QString text = UiKit::breakLongLines(piece, UiKit::DisplayLineChars, &lineLength);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void TelnetPage::trimConsole()
{
    QTextDocument *doc = m_console->document();
    const int excess = doc->characterCount() - kConsoleChars;
    if (excess <= 0)
        return;
    // Drop a little more than needed, so a steady stream does not trim on every read.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(qMin(excess + kConsoleChars / 10, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TelnetPage::startOwnLine()
{
    if (m_crPending) {
        m_crPending = false;
        appendTerminal(QStringLiteral("\n"));
    }
    flushTerminal();
    if (m_overwriteColumn >= 0) {
        m_overwriteColumn = -1;
        appendTerminal(QStringLiteral("\n"));
    }
}

void TelnetPage::appendInfo(const QString &text)
{
    if (!m_negotiationBox->isChecked())
        return;
    startOwnLine();
    appendTerminal(QStringLiteral("· %1\n").arg(I18n::tr(text)));
}

void TelnetPage::resetDecoder()
{
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    m_crPending = false;
}

namespace {

// Telnet's line ends (RFC 854) as the console takes them: CR LF and a bare CR are a line feed,
// CR NUL a carriage return alone ('\r'), NUL by itself nothing. A CR that ends the bytes is left
// out and reported through crLast: the byte after it decides.
QByteArray lineEnds(const QByteArray &bytes, bool *crLast)
{
    QByteArray out;
    out.reserve(bytes.size());
    *crLast = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\0')
            continue;
        if (c != '\r') {
            out.append(c);
            continue;
        }
        if (i + 1 == bytes.size()) {
            *crLast = true;
            break;
        }
        const char next = bytes.at(i + 1);
        out.append(next == '\0' ? '\r' : '\n');
        if (next == '\0' || next == '\n')
            ++i;
    }
    return out;
}

} // namespace

void TelnetPage::appendReceived(const QByteArray &run)
{
    if (run.isEmpty())
        return;
    // Runs end at every read and every IAC, wherever they fall in the server's text: a CR LF or
    // CR NUL cut in two is put together again, and a character cut in two is completed by the
    // next run.
    QByteArray bytes;
    QByteArray rest = run;
    if (m_crPending && run.at(0) == '\0') {
        bytes.append('\r');
        rest.remove(0, 1);
        m_crPending = false;
    }
    bool crLast = false;
    QByteArray converted = lineEnds(rest, &crLast);
    if (m_ansiBox->isChecked())
        converted = TelnetProtocol::filterAnsi(converted);
    if (m_crPending && !converted.isEmpty()) {
        // The byte after the CR was neither NUL nor LF: a bare CR, one line end, merged with an
        // LF that follows a filtered escape.
        m_crPending = false;
        if (!converted.startsWith('\n'))
            bytes.append('\n');
    }
    bytes.append(converted);
    if (crLast)
        m_crPending = true; // a pending CR from before stays pending across an empty run
    QString text = m_decoder->toUnicode(bytes);
    if (text.isEmpty())
        return;

    QString out;
    out.reserve(text.size());
    for (const QChar c : qAsConst(text)) {
        if (c != QChar(8)) {
            out.append(c);
            continue;
        }
        if (out.isEmpty() || out.back() == QLatin1Char('\n') || out.back() == QLatin1Char('\r'))
            continue;
        // One character, which may be a surrogate pair.
        int cut = 1;
        if (out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() && out.at(out.size() - 2).isHighSurrogate())
            cut = 2;
        out.chop(cut);
    }
    appendTerminal(out);
}

// ---- input ----------------------------------------------------------------------------------

void TelnetPage::sendInput()
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString text = m_input->text();
    if (text.isEmpty() && !m_crlfBox->isChecked())
        return;

    QByteArray bytes;
    if (m_hexBox->isChecked()) {
        bool ok = false;
        bytes = UiKit::parseHex(text, &ok);
        if (!ok) {
            appendInfo(QStringLiteral("HEX 格式无效，请使用如 48 45 4C 50 的写法"));
            return;
        }
    } else {
        bytes = text.toUtf8();
    }
    if (m_crlfBox->isChecked())
        bytes.append("\r\n");
    if (bytes.isEmpty())
        return;

    if (socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 n = socket->write(bytes);
        if (n > 0) {
            txBytes += n;
            updateCounters();
        }
    }

    if (m_localEchoBox->isChecked() && !m_hexBox->isChecked()) {
        if (m_crPending) {
            m_crPending = false;
            appendTerminal(QStringLiteral("\n"));
        }
        appendTerminal(text + QLatin1Char('\n'));
    }

    if (!text.isEmpty()) {
        if (history.isEmpty() || history.last() != text)
            history.append(text);
        while (history.size() > kHistoryMax)
            history.removeFirst();
        historyIndex = -1;
        savedInput.clear();
    }
    m_input->clear();
}

bool TelnetPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            walkHistory(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TelnetPage::walkHistory(int step)
{
    if (history.isEmpty())
        return;
    if (historyIndex == -1) {
        if (step > 0)
            return;
        savedInput = m_input->text();
        historyIndex = history.size() - 1;
    } else {
        historyIndex = qMax(0, historyIndex + step);
        if (historyIndex >= history.size()) {
            historyIndex = -1;
            m_input->setText(savedInput);
            return;
        }
    }
    m_input->setText(history.at(historyIndex));
    m_input->end(false);
}

void TelnetPage::saveSessionLog()
{
    const QString host = m_hostEdit->text().trimmed();
    const QString base = host.isEmpty() ? QStringLiteral("telnet") : fileNameSafe(host);
    const QString suggested = QStringLiteral("%1-%2.log")
                                  .arg(base, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, I18n::tr(QStringLiteral("保存会话日志")), suggested,
                                                      I18n::tr(QStringLiteral("日志文件 (*.log *.txt)")));
    if (path.isEmpty())
        return;

    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        file.write(m_console->toPlainText().toUtf8());
        ok = file.commit();
    }
    if (!ok)
        QMessageBox::warning(this, I18n::tr(QStringLiteral("保存失败")), file.errorString(), QMessageBox::Ok);
}
