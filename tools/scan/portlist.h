#pragma once

#include <QString>
#include <QVector>

// The port list grammar both scanners read: every "a" or "a-b" in the text counts, anything else
// only separates numbers. Ranges may run high to low, each end is clamped into 1..65535, and no
// more than maxPorts distinct ports are taken (the first ones met, left to right). The result is
// ascending. truncated, when given, tells whether ports were left out because of maxPorts.
QVector<int> parsePortList(const QString &text, int maxPorts, bool *truncated = nullptr);
