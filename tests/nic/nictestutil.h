#pragma once

#include "nicbackend.h"

#include "testsupport.h"

#include <QFile>
#include <QStringList>
#include <QVector>

// Helpers shared by the adapter tests.
namespace NicTest {

inline QByteArray fixture(const QString &name)
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/nic/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

inline QStringList displays(const QVector<NicCommand> &plan)
{
    QStringList out;
    for (const NicCommand &c : plan)
        out << c.display;
    return out;
}

inline NicAddressConfig config(bool dhcp, const QString &ip, const QString &mask, const QString &gateway,
                               const QStringList &dns = {})
{
    NicAddressConfig c;
    c.dhcp = dhcp;
    c.ip = ip;
    c.mask = mask;
    c.gateway = gateway;
    c.dns = dns;
    return c;
}

inline NicAddressConfig staticConfig(const QString &ip, const QString &mask, const QString &gateway,
                                     const QStringList &dns = {})
{
    return config(false, ip, mask, gateway, dns);
}

} // namespace NicTest
