#include "uikit.h"

#include "i18n.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTextEdit>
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
    auto *b = new QPushButton;
    setTrText(b, text);
    b->setObjectName(QLatin1String(styleClass));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *label(const QString &text, const char *styleClass)
{
    auto *l = new QLabel;
    setTrText(l, text);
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
    setTrPlaceholder(e, placeholder);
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
    setTrHeaders(t, headers);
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
    setTrText(chip, text);
    chip->setProperty("state", state);
    QStyle *style = chip->style();
    style->unpolish(chip);
    style->polish(chip);
    chip->update();
}

// Set only when it differs: no needless relayout or repaint.
void setTrText(QLabel *label, const QString &source)
{
    if (!label)
        return;
    const QString t = I18n::trTagged(label, source, I18n::TextKey);
    if (label->text() != t)
        label->setText(t);
}

void setTrText(QAbstractButton *button, const QString &source)
{
    if (!button)
        return;
    const QString t = I18n::trTagged(button, source, I18n::TextKey);
    if (button->text() != t)
        button->setText(t);
}

void setTrText(QGroupBox *group, const QString &source)
{
    if (!group)
        return;
    const QString t = I18n::trTagged(group, source, I18n::GroupTitleKey);
    if (group->title() != t)
        group->setTitle(t);
}

void setTrText(QTableWidgetItem *item, const QString &source)
{
    if (!item)
        return;
    const QString t = I18n::trCell(item, source);
    if (item->text() != t)
        item->setText(t);
}

QTableWidgetItem *makeTrItem(const QString &source)
{
    auto *item = new QTableWidgetItem;
    setTrText(item, source);
    return item;
}

void setTrToolTip(QWidget *widget, const QString &source)
{
    if (widget)
        widget->setToolTip(I18n::trTagged(widget, source, I18n::ToolTipKey));
}

void setTrPlaceholder(QWidget *edit, const QString &source)
{
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->setPlaceholderText(I18n::trTagged(line, source, I18n::PlaceholderKey));
    else if (auto *text = qobject_cast<QTextEdit *>(edit))
        text->setPlaceholderText(I18n::trTagged(text, source, I18n::PlaceholderKey));
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(edit))
        plain->setPlaceholderText(I18n::trTagged(plain, source, I18n::PlaceholderKey));
}

void setTrHeaders(QTableWidget *table, const QStringList &sources)
{
    if (!table)
        return;
    if (table->columnCount() < sources.size())
        table->setColumnCount(sources.size());
    for (int c = 0; c < sources.size(); ++c)
        setTrHeader(table, c, sources.at(c));
}

void setTrHeader(QTableWidget *table, int column, const QString &source)
{
    if (!table || column < 0 || column >= table->columnCount())
        return;
    const QByteArray key = QByteArray(I18n::HeaderKey) + QByteArray::number(column);
    const QString t = I18n::trTagged(table, source, key.constData());
    QTableWidgetItem *h = table->horizontalHeaderItem(column);
    if (!h)
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(t));
    else if (h->text() != t)
        h->setText(t);
}

void setTrItemText(QComboBox *combo, int index, const QString &source)
{
    if (!combo || index < 0 || index >= combo->count())
        return;
    const QByteArray key = QByteArray(I18n::ComboKey) + QByteArray::number(index);
    I18n::setComboItemText(combo, index, I18n::trTagged(combo, source, key.constData()));
}

void addTrItem(QComboBox *combo, const QString &source, const QVariant &data)
{
    if (!combo)
        return;
    combo->addItem(QString(), data);
    setTrItemText(combo, combo->count() - 1, source);
}

} // namespace UiKit
