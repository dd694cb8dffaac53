#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

// The Telnet layer of the Telnet page (RFC 854 commands, option negotiation, RFC 1091 terminal
// type, RFC 1073 window size): it splits what the server sends into data runs and commands, and
// answers the commands. It owns no socket: replies leave through sendRequested, which the page
// writes when it is connected. QtCore only, so every byte sequence is tested without a window.
//
// Information lines are handed out as Chinese source texts (filled in); the page translates them.
class TelnetProtocol : public QObject
{
    Q_OBJECT
public:
    enum ParseState { DataState = 0, IacState = 1, OptionState = 2, SubnegState = 3, SubnegIacState = 4 };

    enum Command : quint8 { Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255 };
    enum Option : quint8 {
        OptBinary = 0,
        OptEcho = 1,
        OptSga = 3,
        OptTtype = 24,
        OptNaws = 31,
        OptLinemode = 34
    };

    // The terminal type this client reports.
    static constexpr char TerminalType[] = "XTERM-256COLOR";
    // Bytes of one subnegotiation body that are kept; a server that never closes its IAC SB
    // cannot make the buffer grow past this. The rest is counted, not stored.
    static constexpr int MaxSubnegotiation = 4096;

    explicit TelnetProtocol(QObject *parent = nullptr);

    // A new connection: data state, no subnegotiation, no option answered yet.
    void reset();

    // One read from the socket. Data runs end at every IAC and at the end of the read; commands
    // and subnegotiations cut by a read boundary are completed by the next read.
    void processIncoming(const QByteArray &bytes);
    void handleNegotiation(quint8 command, quint8 option);
    // bodyLength: the length of the body as received, when more than `body` holds.
    void handleSubnegotiation(const QByteArray &body, qint64 bodyLength = -1);
    // Reports the console size (each limited to 1..255) in answer to DO NAWS.
    void sendWindowSize(int cols, int rows);

    static QByteArray windowSizeFrame(int cols, int rows);
    static QString optionName(quint8 option);
    // Escape sequences and control bytes other than BS, TAB, LF and CR removed; no state is kept
    // between calls.
    static QByteArray filterAnsi(const QByteArray &bytes);

    ParseState parseState() const { return m_state; }
    QSet<quint8> offeredOptions() const { return m_offered; }
    QSet<quint8> requestedOptions() const { return m_requested; }

signals:
    // A run of data bytes, with IAC IAC already turned into one 255 byte.
    void dataReceived(const QByteArray &run);
    // Protocol bytes to write (nothing is written while unconnected).
    void sendRequested(const QByteArray &bytes);
    // An information line: a Chinese source text, already filled in.
    void infoReported(const QString &text);
    // The server offered to echo (answered with DO ECHO).
    void serverEchoOffered();
    // The server no longer echoes: WONT ECHO after it had offered to.
    void serverEchoWithdrawn();
    // The server asked for the window size (answered with WILL NAWS); sendWindowSize is expected.
    void windowSizeRequested();

private:
    ParseState m_state = DataState;
    quint8 m_pendingCommand = 0;
    QByteArray m_subneg;
    qint64 m_subnegLength = 0;
    QSet<quint8> m_offered;
    QSet<quint8> m_requested;
};
