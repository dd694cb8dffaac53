#include "brandwidget.h"

#include "i18n.h"
#include "icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

namespace {

struct BrandMetrics
{
    int logo;
    int logoSpacing;
    int textSpacing;
    int namePx;
    qreal nameLetterSpacing;
    int tagPx;
    qreal tagLetterSpacing;
    const char *scaleName;
};

constexpr BrandMetrics kSidebar{34, 11, 2, 18, 0.1, 9, 2.0, "sidebar"};
constexpr BrandMetrics kDialog{56, 16, 5, 26, 0.2, 10, 2.8, "dialog"};

} // namespace

BrandLockup::BrandLockup(int scale, QWidget *parent)
    : QWidget(parent)
{
    const BrandMetrics &m = scale == DialogScale ? kDialog : kSidebar;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(m.logoSpacing);

    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("BrandLogo"));
    logo->setProperty("testId", QStringLiteral("brandLogo"));
    logo->setPixmap(UiKit::makeIcon(IconId::Logo, QColor(0x1d, 0x4e, 0xd8), m.logo).pixmap(m.logo, m.logo));
    logo->setFixedSize(m.logo, m.logo);
    row->addWidget(logo, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m.textSpacing);

    // Weight and letter spacing live on the fonts: the style sheet cannot set letter spacing on
    // these labels. It gives them their sizes and colours by "brandScale".
    auto label = [&](const QString &text, const char *styleClass, int px, int weight, qreal spacing) {
        auto *l = new QLabel(text);
        l->setObjectName(QLatin1String(styleClass));
        l->setProperty("brandScale", QString(QLatin1String(m.scaleName)));
        QFont f = font();
        f.setPixelSize(px);
        f.setWeight(weight);
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        l->setFont(f);
        column->addWidget(l);
        return l;
    };
    m_name = label(QStringLiteral("Corvale"), "BrandName", m.namePx, 81, m.nameLetterSpacing);
    m_tag = label(QString(), "BrandTag", m.tagPx, 63, m.tagLetterSpacing);
    m_tag->setText(I18n::trTagged(m_tag, QStringLiteral("NETWORK TOOLKIT"), "cvI18nText"));

    row->addLayout(column);
    row->addStretch(1);
}
