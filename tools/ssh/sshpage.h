#pragma once

#include "ipagestate.h"
#include "sshprofiles.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SshClient;
class TerminalScreen;
class TerminalView;

// The SSH terminal page: connection form with saved profiles, a remote shell in a terminal view,
// host-key trust on first contact and on change, traffic counters and the session log.
class SshPage : public QWidget, public IPageState
{
public:
    explicit SshPage(QWidget *parent = nullptr);
    ~SshPage() override;

    void saveState() override;
    void restoreState() override;

    void connectToServer();
    void disconnectFromServer();
    void saveProfile(bool silent);
    void deleteProfile();
    void saveSessionLog();
    // Writes the terminal text (information lines, history, screen) to path; false with the
    // file's error text in *error.
    bool writeSessionLog(const QString &path, QString *error) const;

    SshClient *sshClient() const { return client; }
    TerminalScreen *terminalScreen() const { return screen; }
    TerminalView *terminalView() const { return view; }
    const QVector<SshProfile> &profileList() const { return profiles; }
    qint64 receivedBytes() const { return rxBytes; }
    qint64 sentBytes() const { return txBytes; }

private:
    void buildUi();
    void appendInfoLine(const QString &text);
    void showEngineText(const QString &text, bool isStatus);
    void updateControls();
    void updateProtocolLabel();
    void updateTrafficLabels();
    void sendInput(const QByteArray &bytes);
    void onProfileSelected(int index);
    void onDataReceived(const QByteArray &bytes);
    void onSessionEstablished();
    void onClosed(const QString &reason, bool error);
    void clearTerminal();
    bool confirmHostKey(const QString &host, quint16 port, const QString &keyType, const QString &fingerprint);
    QString currentProfileId() const;
    void reloadHistory(const QString &selectId);
    bool applyProfile(const SshProfile &profile);
    void setHint(const QString &text);
    bool isIdle() const;

    SshClient *client = nullptr;
    TerminalScreen *screen = nullptr;
    TerminalView *view = nullptr;
    // The page's own lines written since the screen was last reset, while nothing came from the
    // server: laid out anew whenever the grid changes, so they fit the pane's real width.
    QStringList m_ownLines;
    bool m_serverWrote = false;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    QVector<SshProfile> profiles;

    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QComboBox *m_termType = nullptr;
    QCheckBox *m_keyboardInteractive = nullptr;
    QComboBox *m_history = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
    QCheckBox *m_rememberPassword = nullptr;
    QPushButton *m_toggle = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_protocol = nullptr;
    QLabel *m_rx = nullptr;
    QLabel *m_tx = nullptr;
};
