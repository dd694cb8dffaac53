#include "dlgabout.h"

#include "brandwidget.h"
#include "dialogparts.h"
#include "i18n.h"
#include "uikit.h"
#include "uistate.h"

#include <QDate>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTime>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

const char kVersion[] = "1.6.0";

} // namespace

QString appVersionText()
{
    return QStringLiteral("v%1").arg(QLatin1String(kVersion));
}

QString buildStampText(const QString &compilerDate, const QString &compilerTime)
{
    const QLocale c = QLocale::c();
    QString dateText = compilerDate;
    dateText.replace(QStringLiteral("  "), QStringLiteral(" 0"));
    const QDate date = c.toDate(dateText, QStringLiteral("MMM dd yyyy"));
    if (!date.isValid())
        return compilerDate;
    const QTime time = c.toTime(compilerTime, QStringLiteral("hh:mm:ss"));
    return QStringLiteral("%1_%2").arg(date.toString(QStringLiteral("yyyyMMdd")),
                                       time.toString(QStringLiteral("hhmm")));
}

QString buildStampText()
{
    return buildStampText(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
}

QString feedbackAddress()
{
    const QString address = UiState::readString(QStringLiteral("options"), QStringLiteral("feedbackAddress"),
                                                 QString()).trimmed();
    return address.isEmpty() ? QStringLiteral("feedback@corvale.invalid") : address;
}

QUrl feedbackMailUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(feedbackAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       I18n::tr(QStringLiteral("Corvale v%1 使用反馈").arg(QLatin1String(kVersion))));
    url.setQuery(query);
    return url;
}

void openFeedbackMail()
{
    QDesktopServices::openUrl(feedbackMailUrl());
}

DlgAbout::DlgAbout(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgAbout"));
    setWindowTitle(QStringLiteral("关于 Corvale"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(584, 382);

    QVBoxLayout *column = UiKit::dialogColumn(this);

    QBoxLayout *header = UiKit::addDialogBand(column, UiKit::BandLayout::Row, {22, 18, 22, 18}, 14, 0,
                                              QStringLiteral("DlgHeader"));
    auto *brand = new BrandLockup(BrandLockup::DialogScale);
    brand->tagLabel()->setToolTip(I18n::trTagged(
        brand->tagLabel(), QStringLiteral("网络通讯助手 · 调试与工业通讯工具箱"), "cvI18nToolTip"));
    header->addWidget(brand, 0, Qt::AlignVCenter);
    header->addStretch(1);

    QBoxLayout *body = UiKit::addDialogBand(column, UiKit::BandLayout::Column, {22, 16, 22, 14}, 12, 1);
    body->addWidget(UiKit::makeDialogLabel(QStringLiteral("版本信息"), "DlgSection"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);
    grid->setColumnStretch(1, 1);
    QLabel *version = UiKit::makeInfoValue(appVersionText());
    version->setProperty("testId", QStringLiteral("aboutVersion"));
    version->setMinimumWidth(420);
    QLabel *build = UiKit::makeInfoValue(buildStampText());
    build->setProperty("testId", QStringLiteral("aboutBuild"));
    build->setMinimumWidth(420);
    grid->addWidget(UiKit::makeInfoKey(QStringLiteral("版本号")), 0, 0);
    grid->addWidget(version, 0, 1);
    grid->addWidget(UiKit::makeInfoKey(QStringLiteral("构建时间")), 1, 0);
    grid->addWidget(build, 1, 1);
    body->addLayout(grid);
    body->addWidget(UiKit::makeHLine());
    body->addStretch(1);

    QBoxLayout *footer = UiKit::addDialogBand(column, UiKit::BandLayout::Row, {22, 0, 22, 18}, 8);
    QPushButton *feedback = UiKit::makeLinkButton(QStringLiteral("邮件反馈"));
    feedback->setProperty("testId", QStringLiteral("aboutFeedback"));
    connect(feedback, &QPushButton::clicked, this, [] { openFeedbackMail(); });
    footer->addWidget(feedback);
    footer->addStretch(1);
    QPushButton *close = UiKit::makeGhostButton(QStringLiteral("关闭"));
    close->setProperty("testId", QStringLiteral("aboutClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
}
