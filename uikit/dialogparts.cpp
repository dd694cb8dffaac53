#include "dialogparts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace UiKit {

QVBoxLayout *dialogColumn(QDialog *dialog)
{
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QBoxLayout *addDialogBand(QVBoxLayout *column, BandLayout shape, const QMargins &margins, int spacing,
                          int stretch, const QString &styleClass)
{
    QWidget *band = styleClass.isEmpty() ? new QWidget : new QFrame;
    band->setObjectName(styleClass);
    QBoxLayout *layout = shape == BandLayout::Row ? static_cast<QBoxLayout *>(new QHBoxLayout(band))
                                                  : static_cast<QBoxLayout *>(new QVBoxLayout(band));
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    column->addWidget(band, stretch);
    return layout;
}

QLabel *makeDialogLabel(const QString &text, const char *styleClass)
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(styleClass));
    return l;
}

} // namespace UiKit
