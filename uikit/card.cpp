#include "card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace UiKit {

Card::Card(const QString &title, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Card"));
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(14, 12, 14, 14);
    m_outer->setSpacing(9);

    m_header = new QHBoxLayout;
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(8);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("CardTitle"));
    m_header->addWidget(m_title);
    m_header->addStretch(1);
    m_outer->addLayout(m_header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(9);
    m_outer->addLayout(m_body);

    setTitle(title);
}

void Card::setTitle(const QString &text)
{
    m_title->setText(text);
    m_title->setVisible(!text.isEmpty());
}

void Card::addHeaderWidget(QWidget *widget)
{
    if (widget)
        m_header->addWidget(widget);
}

} // namespace UiKit
