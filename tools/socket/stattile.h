#pragma once

#include <QString>

class QBoxLayout;
class QLabel;

// A statistic tile of the socket pages: a value ("StatValue", "0" at first) above its caption
// ("StatLabel"), appended to row. Returns the value label, whose text the page keeps current.
QLabel *addStatTile(QBoxLayout *row, const QString &caption);
