#pragma once

#include "ipagestate.h"
#include "packetlog.h"
#include "socketdatacard.h"
#include "socketendpoint.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QUdpSocket;

namespace UiKit {
class Card;
}

// What one peer has sent to the page.
struct UdpPeerStats
{
    qint64 packets = 0;
    qint64 bytes = 0;
    QDateTime lastSeen; // invalid until a datagram arrives
    quint64 lastOrder = 0; // arrival number of the last datagram: ranks peers by idleness
};

// The UDP tool page (page key udp): one socket, bound to a local port (server mode) or connected
// to one remote peer (client mode); every datagram sent or received is logged as text and/or hex,
// received datagrams can be echoed, and the senders are listed with their counters.
class UdpPage : public QWidget, public IPageState
{
public:
    // Rows of the peer table; past it the peers heard from longest ago leave the table (the
    // totals keep counting them).
    static constexpr int MaxPeerRows = 1000;

    explicit UdpPage(QWidget *parent = nullptr);
    ~UdpPage() override;

    void saveState() override;
    void restoreState() override;

private:
    void buildUi();
    bool isClientMode() const;
    bool isBound() const;
    void applyMode(bool announce);
    void toggleConnection();

    // Server mode
    bool bindSocket(bool announce);
    void unbindSocket();
    QString targetHost() const;
    void addTargetPreset(const QString &address, const QString &text);
    void rebuildTargetPresets();
    void useSelectedPeer();
    void clearPeers();

    // Client mode
    void connectToPeer();
    void checkConnectResult(const QString &host, quint16 port);
    void onConnected();
    void onSocketError(int error);
    void disconnectPeer();
    void resetControls();
    QString connectedPeerKey() const;
    void updatePeerHint();

    // Both modes
    void applyBroadcastOption();
    void onReadyRead();
    void sendDatagram();
    // Sends bytes on the connected socket, or as a datagram to address:port when address is not
    // null. Counts and logs them as sent to peer on success; an ERR line (failure text) otherwise.
    bool sendCounted(const QByteArray &bytes, const QHostAddress &address, quint16 port,
                     const QString &peer, const QString &failure);
    static QHostAddress resolveHost(const QString &text);
    int peerRow(const QString &key);
    // Drops every peer record and row.
    void forgetPeers();
    // Past MaxPeerRows, the records and rows of the peers idle longest leave, with one INFO line.
    void trimPeers();
    void refreshPeerRows();
    void updateCounters();
    void setChip(const QString &text, const QString &state);

    QUdpSocket *socket = nullptr;
    bool connectedAnnounced = false;
    bool connectPending = false;
    QHash<QString, UdpPeerStats> peers;
    QHash<QString, int> peerRows; // peer key -> row of the peer table
    quint64 arrivals = 0;         // datagrams received since the page was made
    qint64 totalRx = 0;
    qint64 totalTx = 0;
    qint64 rxPackets = 0;
    qint64 txPackets = 0;
    // Peers whose row waits for the next refresh: a busy link updates the table a few times a
    // second, not once per datagram.
    QSet<QString> dirtyPeers;
    QTimer *refreshTimer = nullptr;

    UiKit::Card *m_settingsCard = nullptr;
    UiKit::Card *m_peersCard = nullptr;
    SocketEndpoint m_endpoint;
    QCheckBox *m_shareBox = nullptr;
    QPushButton *m_toggleButton = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_hint = nullptr;
    QTableWidget *m_peerTable = nullptr;
    QPushButton *m_usePeerButton = nullptr;
    QPushButton *m_clearPeersButton = nullptr;
    QLabel *m_statPeers = nullptr;
    QLabel *m_statRx = nullptr;
    QLabel *m_statTx = nullptr;
    QLabel *m_statPackets = nullptr;
    SocketDataCard m_data;
    QLabel *m_targetLabel = nullptr;
    QComboBox *m_targetCombo = nullptr;
    QLabel *m_colonLabel = nullptr;
    QSpinBox *m_targetPortSpin = nullptr;
    QLabel *m_peerHint = nullptr;
    QCheckBox *m_broadcastBox = nullptr;
    QCheckBox *m_echoBox = nullptr;
    QLabel *m_autoBindHint = nullptr;
};
