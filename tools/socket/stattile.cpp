#include "stattile.h"

#include <QBoxLayout>
#include <QLabel>
#include <QVariant>

QLabel *addStatTile(QBoxLayout *row, const QString &caption)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(1);
    auto *value = new QLabel(QStringLiteral("0"));
    value->setObjectName(QStringLiteral("StatValue"));
    auto *label = new QLabel(caption);
    label->setObjectName(QStringLiteral("StatLabel"));
    box->addWidget(value);
    box->addWidget(label);
    row->addLayout(box);
    return value;
}

QList<QLabel *> addStatTileRow(QBoxLayout *body, const QList<QPair<QString, QString>> &tiles)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    QList<QLabel *> values;
    for (const auto &tile : tiles) {
        QLabel *value = addStatTile(row, tile.first);
        value->setProperty("testId", tile.second);
        values.append(value);
    }
    row->addStretch();
    body->addLayout(row);
    return values;
}
