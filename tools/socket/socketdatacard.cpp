#include "socketdatacard.h"

#include "icons.h"
#include "logsink.h"
#include "payloadbuilder.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

SocketDataCard SocketDataCard::create(QObject *page, const QString &idPrefix)
{
    SocketDataCard d;
    d.card = new UiKit::Card(QStringLiteral("数据收发"));
    auto *top = new QHBoxLayout;
    top->addWidget(UiKit::makeFieldLabel(QStringLiteral("显示")));
    d.viewCombo = UiKit::makeComboBox();
    d.viewCombo->addItems({QStringLiteral("文本 + 十六进制"), QStringLiteral("仅文本"),
                           QStringLiteral("仅十六进制")});
    d.viewCombo->setMinimumWidth(132);
    d.viewCombo->setProperty("testId", QString(idPrefix + QLatin1String("ViewMode")));
    top->addWidget(d.viewCombo);
    top->addStretch();
    QPushButton *clearLog = UiKit::makeLinkButton(QStringLiteral("清空日志"));
    top->addWidget(clearLog);
    d.card->body()->addLayout(top);
    d.log = new UiKit::LogView;
    // Low enough that the send rows fit under it at the window's minimum size in every language.
    d.log->setMinimumHeight(110);
    d.card->body()->addWidget(d.log, 1);
    d.sink = new UiKit::LogSink(d.log, page);
    QObject::connect(clearLog, &QPushButton::clicked, d.sink, &UiKit::LogSink::clear);

    // Placed by the page, which adds them to the card's body.
    d.sendButton = UiKit::makePrimaryButton(QStringLiteral("发送"));
    d.sendButton->setIcon(UiKit::makeIcon(IconId::Send, QColor(QStringLiteral("#ffffff")), 14));
    d.sendButton->setMinimumWidth(86);
    d.sendButton->setProperty("testId", QString(idPrefix + QLatin1String("Send")));
    d.sendEdit = new QPlainTextEdit;
    d.sendEdit->setObjectName(QStringLiteral("Code"));
    d.sendEdit->setPlaceholderText(
        QStringLiteral("输入要发送的数据，例如：AT+ID?\nHEX 模式下输入：01 03 00 00 00 0A"));
    d.sendEdit->setFixedHeight(62);
    d.sendEdit->setProperty("testId", QString(idPrefix + QLatin1String("SendEdit")));
    d.hexBox = new QCheckBox(QStringLiteral("HEX 发送"));
    d.crlfBox = new QCheckBox(QStringLiteral("追加 CRLF"));
    return d;
}

void SocketDataCard::logPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes) const
{
    const int viewMode = viewCombo->currentIndex();
    // A header with its dump is two entries of the view, the text line one. The lines are
    // formatted only when the sink writes them, so a packet left out of a flood costs nothing.
    const int entries = (viewMode != PacketLog::TextOnly ? 2 : 0) + (viewMode != PacketLog::HexOnly ? 1 : 0);
    sink->appendTraffic(entries, PacketLog::rowCount(bytes, viewMode), [dir, peer, bytes, viewMode](UiKit::LogView &view) {
        const UiKit::LogKind kind = dir == PacketLog::Direction::Received ? UiKit::LogKind::RX : UiKit::LogKind::TX;
        for (const PacketLog::Line &line : PacketLog::lines(dir, peer, bytes, viewMode)) {
            if (line.type == PacketLog::Line::HeaderWithDump)
                view.appendWithDump(kind, line.text, line.dump);
            else
                view.appendRaw(kind, line.text); // peer bytes are never looked up as messages
        }
    });
}

void SocketDataCard::logMode(bool client, bool announce, const QString &serverReadyLine) const
{
    const QString clientLine = QStringLiteral("客户端模式：填写远端地址与端口后点击「连接」。");
    if (announce) {
        sink->appendSeparator(client ? QStringLiteral("客户端模式") : QStringLiteral("服务端模式"));
        sink->append(UiKit::LogKind::SYS,
                     client ? clientLine : QStringLiteral("服务端模式：选择本机地址与端口后开始监听。"));
    } else {
        sink->append(UiKit::LogKind::SYS, client ? clientLine : serverReadyLine);
    }
}

bool SocketDataCard::payloadToSend(QByteArray *bytes) const
{
    const PayloadBuilder::Payload payload =
        PayloadBuilder::build(sendEdit->toPlainText(), hexBox->isChecked(), crlfBox->isChecked());
    if (!payload.ok) {
        sink->append(UiKit::LogKind::ERR, PayloadBuilder::invalidHexMessage());
        return false;
    }
    if (payload.bytes.isEmpty()) {
        sink->append(UiKit::LogKind::WARN, PayloadBuilder::emptyPayloadMessage());
        return false;
    }
    *bytes = payload.bytes;
    return true;
}

void SocketDataCard::saveState(const QString &group) const
{
    UiState::writeValue(group, QStringLiteral("viewMode"), viewCombo->currentIndex());
    UiState::writeValue(group, QStringLiteral("payload"), sendEdit->toPlainText());
    UiState::writeValue(group, QStringLiteral("hex"), hexBox->isChecked());
    UiState::writeValue(group, QStringLiteral("crlf"), crlfBox->isChecked());
}

void SocketDataCard::restoreState(const QString &group)
{
    const int view = UiState::readInt(group, QStringLiteral("viewMode"), viewCombo->currentIndex());
    if (view >= 0 && view <= 2)
        viewCombo->setCurrentIndex(view);
    const QString payload = UiState::readString(group, QStringLiteral("payload"), QString());
    if (!payload.isEmpty())
        sendEdit->setPlainText(payload);
    hexBox->setChecked(UiState::readBool(group, QStringLiteral("hex"), hexBox->isChecked()));
    crlfBox->setChecked(UiState::readBool(group, QStringLiteral("crlf"), crlfBox->isChecked()));
}
