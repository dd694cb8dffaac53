#pragma once

#include "ipagestate.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTcpSocket;
class QTextDecoder;
class QTextDocument;
class QTimer;
class TelnetProtocol;

// The Telnet tool page (page key telnet): a line-oriented Telnet client. The server's output goes
// to a console pane; the user sends one line at a time, as text or hex, with a command history.
// The Telnet protocol itself is TelnetProtocol.
class TelnetPage : public QWidget, public IPageState
{
public:
    explicit TelnetPage(QWidget *parent = nullptr);
    ~TelnetPage() override;

    void saveState() override;
    void restoreState() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();

    // Connection
    void toggleConnection();
    void connectToServer();
    void disconnectFromServer();
    void onConnected();
    void onDisconnected();
    void onSocketError();
    void onConnectTimeout();
    void onReadyRead();
    void updateControls();
    void updateCounters();
    void setChip(const QString &text, const QString &state);

    // Protocol glue
    void processIncoming(const QByteArray &bytes);
    void sendCommand(const QByteArray &bytes);
    void sendWindowSize();
    void onServerEcho();
    void onServerEchoWithdrawn();
    void setLocalEcho(bool on);

    // Console
    // Text for the console; '\r' in it is a carriage return (back to the start of the line).
    void appendTerminal(const QString &text);
    // Before a line of the page's own: a carriage return or line end still pending is settled,
    // so the line starts on a line of its own.
    void startOwnLine();
    // Writes text at the console's end, breaking lines longer than the limit.
    void appendAtEnd(QTextDocument *doc, const QString &text);
    void appendInfo(const QString &text);
    void appendReceived(const QByteArray &run);
    void resetDecoder();
    void flushTerminal();
    void trimConsole();

    // Input
    void sendInput();
    void walkHistory(int step);
    void saveSessionLog();

    QTcpSocket *socket = nullptr;
    QTimer *connectTimer = nullptr;
    TelnetProtocol *protocol = nullptr;
    QStringList history;
    int historyIndex = -1;
    QString savedInput;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;

    // UTF-8 state of the server's text across runs.
    std::unique_ptr<QTextDecoder> m_decoder;
    // A run ended in CR: the next byte tells a carriage return (NUL) from a line end.
    bool m_crPending = false;
    // After a carriage return: the column of the console's last line that the next character
    // writes over; -1 while writing at the end.
    int m_overwriteColumn = -1;
    // The local-echo box was switched off because the server echoes; WONT ECHO switches it on.
    bool m_echoTakenByServer = false;
    bool m_settingEchoBox = false;

    // Console text of one read, written in one insertion when the read is done.
    bool m_batching = false;
    QString m_pendingText;

    QLineEdit *m_hostEdit = nullptr;
    QSpinBox *m_portSpin = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_hint = nullptr;
    QCheckBox *m_localEchoBox = nullptr;
    QCheckBox *m_crlfBox = nullptr;
    QCheckBox *m_hexBox = nullptr;
    QCheckBox *m_ansiBox = nullptr;
    QCheckBox *m_negotiationBox = nullptr;
    QLabel *m_rxLabel = nullptr;
    QLabel *m_txLabel = nullptr;
    QPlainTextEdit *m_console = nullptr;
    QLineEdit *m_input = nullptr;
    QPushButton *m_sendButton = nullptr;
};
