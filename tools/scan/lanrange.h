#pragma once

#include <QString>
#include <QVector>

// The address range grammar of the LAN scanner: CIDR blocks (/12 to /32), ranges "a-b" (the end
// either a full address or a last octet) and single IPv4 addresses, separated by commas, semicolons
// or blanks. QtCore only, so it is tested without a window.
namespace LanRange {

constexpr int kMaxAddresses = 4096;
constexpr int kMaxPorts = 64;

// The distinct addresses (host order), ascending; on a bad text an empty list and the error (a
// Chinese source text with its piece filled in) in *error.
QVector<quint32> parse(const QString &text, QString *error = nullptr);

// Dotted form of a host-order address.
QString toDotted(quint32 ip);

} // namespace LanRange
