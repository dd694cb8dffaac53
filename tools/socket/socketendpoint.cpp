#include "socketendpoint.h"

#include "uikit.h"
#include "uistate.h"

#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QSignalBlocker>
#include <QSpinBox>

QString SocketEndpoint::serverMode()
{
    return QStringLiteral("server");
}

QString SocketEndpoint::clientMode()
{
    return QStringLiteral("client");
}

void SocketEndpoint::addModeCombo(UiKit::Card *settingsCard, const QString &testId)
{
    modeCombo = UiKit::makeComboBox();
    modeCombo->addItem(QStringLiteral("服务端（监听）"), serverMode());
    modeCombo->addItem(QStringLiteral("客户端（连接）"), clientMode());
    modeCombo->setMinimumWidth(148);
    modeCombo->setProperty("testId", testId);
    settingsCard->addHeaderWidget(UiKit::makeFieldLabel(QStringLiteral("模式")));
    settingsCard->addHeaderWidget(modeCombo);
}

void SocketEndpoint::makeAddressCombo(const QString &testId, LoopbackRule rule)
{
    addressCombo = UiKit::makeComboBox();
    addressCombo->setMinimumWidth(190);
    addressCombo->setProperty("testId", testId);
    addressCombo->addItem(QStringLiteral("0.0.0.0 · 全部网卡"), QStringLiteral("0.0.0.0"));
    const QHostAddress localhost(QHostAddress::LocalHost);
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a == QHostAddress(QHostAddress::AnyIPv4))
            continue;
        if (rule == LoopbackRule::SkipEveryLoopback ? a.isLoopback() : a == localhost)
            continue;
        addressCombo->addItem(a.toString(), a.toString());
    }
    addressCombo->addItem(QStringLiteral("127.0.0.1 · 本机"), QStringLiteral("127.0.0.1"));
}

void SocketEndpoint::makeHostEdit(const QString &placeholder, const QString &testId)
{
    hostEdit = UiKit::makeLineEdit(placeholder);
    hostEdit->setMinimumWidth(190);
    hostEdit->hide();
    hostEdit->setProperty("testId", testId);
}

bool SocketEndpoint::isClientMode() const
{
    return modeCombo->currentData().toString() == clientMode();
}

void SocketEndpoint::saveState(const QString &group) const
{
    UiState::writeValue(group, QStringLiteral("mode"), modeCombo->currentData().toString());
    UiState::writeValue(group, QStringLiteral("host"), hostEdit->text().trimmed());
    UiState::writeValue(group, QStringLiteral("address"), addressCombo->currentData().toString());
    UiState::writeValue(group, QStringLiteral("port"), portSpin->value());
}

void SocketEndpoint::restoreMode(const QString &group)
{
    const QString mode = UiState::readString(group, QStringLiteral("mode"), serverMode());
    const int modeIndex = modeCombo->findData(mode);
    if (modeIndex >= 0 && modeIndex != modeCombo->currentIndex()) {
        const QSignalBlocker block(modeCombo);
        modeCombo->setCurrentIndex(modeIndex);
    }
    const QString host = UiState::readString(group, QStringLiteral("host"), QString());
    if (!host.isEmpty())
        hostEdit->setText(host);
}

void SocketEndpoint::restoreAddressAndPort(const QString &group)
{
    const QString address = UiState::readString(group, QStringLiteral("address"), QString());
    if (!address.isEmpty()) {
        const int i = addressCombo->findData(address);
        if (i >= 0)
            addressCombo->setCurrentIndex(i);
    }
    const int port = UiState::readInt(group, QStringLiteral("port"), portSpin->value());
    if (port >= portSpin->minimum() && port <= portSpin->maximum())
        portSpin->setValue(port);
}
