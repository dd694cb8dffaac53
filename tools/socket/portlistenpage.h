#pragma once

#include "ipagestate.h"
#include "packetlog.h"
#include "socketdatacard.h"
#include "socketendpoint.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace UiKit {
class Card;
}

// The TCP tool page (page key tcplisten): a server that accepts any number of clients, or a client
// of one remote service; every chunk sent or received is logged as text and/or hex.
class PortListenPage : public QWidget, public IPageState
{
public:
    explicit PortListenPage(QWidget *parent = nullptr);
    ~PortListenPage() override;

    void saveState() override;
    void restoreState() override;

private:
    void buildUi();
    bool isClientMode() const;
    void applyMode(bool announce);
    void toggleConnection();

    // Server mode
    void startListening();
    void stopListening();
    void onNewConnection();
    void onAcceptError();
    void onClientSocketError(QTcpSocket *socket);
    void addClientRow(QTcpSocket *socket);
    int findClientRow(QTcpSocket *socket) const;
    void removeClient(QTcpSocket *socket);
    // Empties the client list, its counters, the table and the targets.
    void clearClients();
    void refreshTargets();
    void disconnectSelected();
    void disconnectAll();

    // Client mode
    void startClient();
    void stopClient();
    void onConnected();
    void onSocketError();
    void onConnectTimeout();
    void resetClientControls();

    // Both modes
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    void sendAutoReply(QTcpSocket *socket);
    void sendPayload();
    bool writeCounted(QTcpSocket *socket, const QByteArray &bytes);
    // Received and sent cells of every row, and the tiles.
    void refreshTraffic();
    void appendPacketLog(PacketLog::Direction dir, QTcpSocket *socket, const QByteArray &bytes);
    void updateCounters();
    void setChip(const QString &text, const QString &state);

    QTcpServer *server = nullptr;
    QTcpSocket *clientSocket = nullptr;
    QTimer *connectTimer = nullptr;
    QTimer *refreshTimer = nullptr;
    QList<QTcpSocket *> clients;
    QHash<QTcpSocket *, qint64> rxBytes;
    QHash<QTcpSocket *, qint64> txBytes;
    QSet<QTcpSocket *> repliesHeld; // peers whose automatic replies wait until they read again
    qint64 totalRx = 0;
    qint64 totalTx = 0;

    UiKit::Card *m_settingsCard = nullptr;
    UiKit::Card *m_clientsCard = nullptr;
    SocketEndpoint m_endpoint;
    QPushButton *m_toggleButton = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_hint = nullptr;
    QTableWidget *m_clientTable = nullptr;
    QLabel *m_statClients = nullptr;
    QLabel *m_statRx = nullptr;
    QLabel *m_statTx = nullptr;
    SocketDataCard m_data;
    QLabel *m_targetLabel = nullptr;
    QComboBox *m_targetCombo = nullptr;
    QCheckBox *m_autoReplyBox = nullptr;
    QLineEdit *m_autoReplyEdit = nullptr;
};
