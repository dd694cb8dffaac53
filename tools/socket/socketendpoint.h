#pragma once

#include <QString>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace UiKit {
class Card;
}

// The mode and endpoint fields of the TCP and UDP pages' settings card: the mode combo (server or
// client), the local address (server mode), the remote host (client mode) and the port. The page
// makes the port spin box itself (its range and texts differ) and keeps it here, so that the mode
// and the fields are saved and restored alike.
struct SocketEndpoint
{
    // Which of the machine's own IPv4 addresses the address combo lists besides its two fixed items.
    enum class LoopbackRule {
        SkipLocalhost,    // all but 0.0.0.0 and 127.0.0.1
        SkipEveryLoopback // all but 0.0.0.0 and 127.0.0.0/8
    };

    QComboBox *modeCombo = nullptr;
    QComboBox *addressCombo = nullptr;
    QLineEdit *hostEdit = nullptr;
    QSpinBox *portSpin = nullptr;

    static QString serverMode(); // the mode combo's data, as saved
    static QString clientMode();

    // The mode combo with its label, in the card's header.
    void addModeCombo(UiKit::Card *settingsCard, const QString &testId);
    // The local address combo: "0.0.0.0 · 全部网卡", the machine's addresses, "127.0.0.1 · 本机".
    void makeAddressCombo(const QString &testId, LoopbackRule rule);
    // The remote host field, hidden until client mode shows it.
    void makeHostEdit(const QString &placeholder, const QString &testId);
    bool isClientMode() const;

    // Settings keys "mode", "host", "address" and "port" of the page's group.
    void saveState(const QString &group) const;
    // The saved mode (selected without announcement) and host. The page applies the mode next,
    // which sets the port's range, and then restores the address and port.
    void restoreMode(const QString &group);
    void restoreAddressAndPort(const QString &group);
};
