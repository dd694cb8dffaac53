#pragma once

#include "ipagestate.h"

#include "probesocket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QHostInfo;
class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTcpSocket;
class QTimer;

enum class LanHostStatus { Waiting = 0, Online = 1, Arp = 2, NoResponse = 3, Cancelled = 4 };

// One scanned address.
struct LanHost
{
    quint32 ip = 0;
    int row = -1;
    bool alive = false;
    bool done = false;
    int nextPort = 0;
    qint64 latencyMs = -1;
    QVector<int> openPorts;
    QString mac;
    QString hostName;
    LanHostStatus status = LanHostStatus::Waiting;
};

// One connection attempt in flight.
struct LanProbe
{
    LanHost *host = nullptr; // not owned
    int port = 0;
    QTcpSocket *socket = nullptr;
    QTimer *timer = nullptr;
    ProbeSocket::Clock clock;
    bool done = false;
};

// Finds the devices of an IPv4 range with TCP connect probes, the ARP table and reverse lookups,
// and shows them in a table that can be filtered, copied and exported as CSV.
class LanScanPage : public QWidget, public IPageState
{
public:
    // Starts a reverse lookup of a dotted address; done runs through context's event loop.
    using NameLookup = std::function<void(const QString &address, QObject *context,
                                          std::function<void(const QHostInfo &)> done)>;

    explicit LanScanPage(QWidget *parent = nullptr);
    ~LanScanPage() override;

    void saveState() override;
    void restoreState() override;

    static QVector<quint32> parseRange(const QString &text, QString *error = nullptr);
    static QVector<int> parsePorts(const QString &text);
    static QString statusText(LanHostStatus status);
    static QString joinPorts(const QVector<int> &ports);
    static QString csvField(const QString &field);

    void refreshInterfaces();
    void startScan();
    void stopScan();
    void parseArpOutput(const QString &text);
    // Writes the CSV of the last scan; false with the file's error string on failure.
    bool writeCsv(const QString &path, QString *error = nullptr) const;
    void exportCsv();

    // The reverse lookup in use; QHostInfo unless replaced (tests keep the resolver out).
    void setNameLookup(NameLookup lookup);

    bool isRunning() const { return running; }

private:
    void buildUi();
    void pumpQueue();
    void startProbe(LanHost *host);
    void onProbeConnected(QTcpSocket *socket);
    void onProbeError(QTcpSocket *socket, int error);
    void noteConnected(LanProbe *probe, bool toItself);
    void noteRefused(LanProbe *probe);
    void finishProbe(LanProbe *probe);
    void releaseProbe(LanProbe *probe);
    void releaseAllProbes();
    void finishHost(LanHost *host);
    void startLookup(LanHost *host);
    void startArpLookup();
    void renewArpProcess();
    void onArpFinished();
    void onArpError();
    void finishScan();
    void pickSubnet(int index);

    void addRow(const LanHost *host);
    void updateRow(const LanHost *host);
    void updateProgress();
    void applyOnlyAlive();
    void updateInfo();
    void copySelectedRow();
    void copyIpCell(int row, int column);
    void showTableMenu(const QPoint &pos);
    void setFeedback(const QString &text);
    QString elapsedSeconds() const;

    QList<quint32> order;
    QHash<quint32, LanHost *> hosts;
    QHash<QTcpSocket *, LanProbe *> active;
    QList<quint32> queue;
    QVector<int> ports;

    QComboBox *subnetBox = nullptr;
    QLineEdit *rangeEdit = nullptr;
    QLineEdit *portsEdit = nullptr;
    QSpinBox *timeoutBox = nullptr;
    QSpinBox *concurrencyBox = nullptr;
    QCheckBox *arpBox = nullptr;
    QCheckBox *resolveBox = nullptr;
    QCheckBox *onlyAliveBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QLabel *stateChip = nullptr;
    QLabel *feedbackLabel = nullptr;
    QTableWidget *table = nullptr;
    QLabel *progressValue = nullptr;
    QLabel *onlineValue = nullptr;
    QLabel *serviceValue = nullptr;
    QLabel *deadValue = nullptr;
    QLabel *timeLabel = nullptr;

    QProcess *arpProcess = nullptr;
    QElapsedTimer scanClock;
    int total = 0;
    int doneCount = 0;
    int onlineCount = 0;
    int openHostCount = 0;
    int noResponseCount = 0;
    int lookupCount = 0;
    int timeoutMs = 300;
    quint32 generation = 0;
    bool running = false;
    bool arpHandled = false;
    bool finished = false;

    // Read at every pump; a host's next port starts at once only while the probes stay below it.
    int concurrency = 128;
    bool pumping = false;
    bool pumpAgain = false;
    // Where a long run of probes settled within their calls hands the rest to the next turn.
    QTimer *resumeTimer = nullptr;
    NameLookup nameLookup;
};
