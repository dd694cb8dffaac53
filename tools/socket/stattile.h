#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QBoxLayout;
class QLabel;

// A statistic tile of the socket pages: a value ("StatValue", "0" at first) above its caption
// ("StatLabel"), appended to row. Returns the value label, whose text the page keeps current.
QLabel *addStatTile(QBoxLayout *row, const QString &caption);

// A row of tiles, left-aligned, appended to body: one per (caption, testId of its value) in order.
// Returns the value labels in the same order.
QList<QLabel *> addStatTileRow(QBoxLayout *body, const QList<QPair<QString, QString>> &tiles);
