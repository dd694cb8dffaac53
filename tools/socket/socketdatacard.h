#pragma once

#include "packetlog.h"

#include <QByteArray>
#include <QString>

class QCheckBox;
class QComboBox;
class QObject;
class QPlainTextEdit;
class QPushButton;

namespace UiKit {
class Card;
class LogSink;
class LogView;
}

// The "数据收发" card of the TCP and UDP pages: the packet log with its view mode and clear link,
// and the payload editor with its send button and HEX/CRLF options. The card holds the log; the
// page lays its own send box (target row, further options) out of these widgets and adds it to
// the card's body.
struct SocketDataCard
{
    UiKit::Card *card = nullptr;
    QComboBox *viewCombo = nullptr;
    UiKit::LogView *log = nullptr;
    UiKit::LogSink *sink = nullptr; // a child of the page; every log line goes through it
    QPlainTextEdit *sendEdit = nullptr;
    QCheckBox *hexBox = nullptr;
    QCheckBox *crlfBox = nullptr;
    QPushButton *sendButton = nullptr;

    // idPrefix is the page's testId prefix ("listen", "udp"): the widgets get idPrefix + "ViewMode",
    // "SendEdit" and "Send".
    static SocketDataCard create(QObject *page, const QString &idPrefix);

    // One packet, in the chosen view mode.
    void logPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes) const;
    // The log lines of the mode the page shows: a separator and a line when the user switched to it
    // (announce), else only a line, which in server mode is the page's own serverReadyLine.
    void logMode(bool client, bool announce, const QString &serverReadyLine) const;
    // The editor's bytes to send; false, after an ERR or WARN line that says why, when there are none.
    bool payloadToSend(QByteArray *bytes) const;

    // The view mode, payload and HEX/CRLF options under the page's settings group.
    void saveState(const QString &group) const;
    void restoreState(const QString &group);
};
