#include "uikit.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>

namespace UiKit {

namespace {

QPushButton *button(const QString &text, const char *styleClass)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(styleClass));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *label(const QString &text, const char *styleClass)
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(styleClass));
    return l;
}

} // namespace

QPushButton *makePrimaryButton(const QString &text)
{
    QPushButton *b = button(text, "Primary");
    b->setMinimumWidth(78);
    return b;
}

QPushButton *makeGhostButton(const QString &text)
{
    return button(text, "Ghost");
}

QPushButton *makeLinkButton(const QString &text)
{
    return button(text, "LinkButton");
}

QLabel *makeFieldLabel(const QString &text)
{
    return label(text, "FieldLabel");
}

QLabel *makeHint(const QString &text)
{
    QLabel *l = label(text, "Hint");
    l->setWordWrap(true);
    return l;
}

QLabel *makeChip(const QString &text, const QString &state)
{
    QLabel *l = label(text, "Chip");
    l->setProperty("state", state);
    l->setAlignment(Qt::AlignCenter);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

QFrame *makeHLine()
{
    auto *f = new QFrame;
    f->setObjectName(QStringLiteral("HLine"));
    f->setFrameShape(QFrame::HLine);
    f->setFixedHeight(1);
    return f;
}

QLabel *makeInfoKey(const QString &text)
{
    QLabel *l = label(text, "InfoKey");
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setMinimumWidth(72);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}

QLabel *makeInfoValue(const QString &text)
{
    QLabel *l = label(text, "InfoValue");
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

QLineEdit *makeLineEdit(const QString &placeholder)
{
    auto *e = new QLineEdit;
    e->setPlaceholderText(placeholder);
    e->setClearButtonEnabled(true);
    return e;
}

QSpinBox *makeSpinBox(int minimum, int maximum, int value)
{
    auto *s = new QSpinBox;
    s->setRange(minimum, maximum);
    s->setValue(value);
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return s;
}

QComboBox *makeComboBox()
{
    auto *c = new QComboBox;
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumWidth(80);
    return c;
}

QTableWidget *makeTable(const QStringList &headers, QWidget *parent)
{
    auto *t = new QTableWidget(0, headers.size(), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(27);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    t->setFocusPolicy(Qt::StrongFocus);
    return t;
}

void setChipState(QLabel *chip, const QString &text, const QString &state)
{
    if (!chip)
        return;
    chip->setText(text);
    chip->setProperty("state", state);
    QStyle *style = chip->style();
    style->unpolish(chip);
    style->polish(chip);
    chip->update();
}

} // namespace UiKit
