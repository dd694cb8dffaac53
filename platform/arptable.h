#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The machine's ARP (IPv4 neighbour) table as the LAN scanner reads it: on Windows the program
// "arp -a", on Linux "ip -4 neigh show". Both outputs are parsed by plain functions so either
// form is tested from saved output on any machine.
namespace ArpTable {

struct Record
{
    QString ip;   // dotted IPv4
    QString mac;  // six upper-case hex pairs joined by ':'
};

// The program and arguments that print the table on this platform (started through
// ProcessRunner, like every child of the program).
QString program();
QStringList arguments();

// Lines of "arp -a" (Windows, any language: an address, blanks and a hyphenated MAC) and of the
// BSD/net-tools form "? (10.0.0.1) at aa:bb:cc:dd:ee:ff ...". Other lines are skipped.
QVector<Record> parseArpA(const QString &text);
// Lines of "ip neigh show": "10.0.0.1 dev eth0 lladdr aa:bb:cc:dd:ee:ff REACHABLE". Entries
// without a link-layer address (FAILED, INCOMPLETE) are skipped.
QVector<Record> parseIpNeigh(const QString &text);
// The parser for this platform's program().
QVector<Record> parse(const QString &text);

// A MAC of a device: not the broadcast address and not an IPv4 multicast one (01:00:5E...).
bool isUnicastMac(const QString &mac);

} // namespace ArpTable
