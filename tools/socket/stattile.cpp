#include "stattile.h"

#include <QBoxLayout>
#include <QLabel>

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
