// Renders a sample page and both dialogs offscreen (PNG files under <build>/gallery, for a look),
// and checks that no text of a dialog is cut off in the languages the dialogs are shown in.

#include "dlgabout.h"
#include "dlgoptions.h"
#include "i18n.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "toast.h"
#include "uikit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace UiKit;

namespace {

QString galleryDir()
{
    const QString dir = TestSupport::binaryDir() + QStringLiteral("/gallery");
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(galleryDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Labels and buttons whose text needs more room than they got (single-line texts only).
QStringList clippedTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
            continue;
        if (l->sizeHint().width() > l->width() + 1)
            out << QStringLiteral("%1 (%2 > %3)").arg(l->text()).arg(l->sizeHint().width()).arg(l->width());
    }
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->isVisible() && b->sizeHint().width() > b->width() + 1)
            out << QStringLiteral("%1 (%2 > %3)").arg(b->text()).arg(b->sizeHint().width()).arg(b->width());
    }
    return out;
}

QWidget *samplePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(14);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    auto *conn = new Card(QStringLiteral("连接"));
    QLabel *chip = makeChip(QStringLiteral("已连接"), QStringLiteral("ok"));
    conn->addHeaderWidget(chip);
    conn->addHeaderWidget(makeLinkButton(QStringLiteral("全选")));
    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(makeFieldLabel(QStringLiteral("主机")));
    QLineEdit *host = makeLineEdit(QStringLiteral("127.0.0.1"));
    host->setText(QStringLiteral("127.0.0.1"));
    fields->addWidget(host, 1);
    fields->addWidget(makeFieldLabel(QStringLiteral("端口")));
    fields->addWidget(makeSpinBox(1, 65535, 502));
    QComboBox *mode = makeComboBox();
    mode->addItems({QStringLiteral("客户端"), QStringLiteral("服务端")});
    fields->addWidget(mode);
    conn->body()->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(makePrimaryButton(QStringLiteral("连接")));
    buttons->addWidget(makeGhostButton(QStringLiteral("断开")));
    QPushButton *disabled = makePrimaryButton(QStringLiteral("发送"));
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    conn->body()->addLayout(buttons);
    conn->body()->addWidget(makeHint(QStringLiteral("连接成功后可在下方发送数据，收到的数据显示在日志中。")));
    top->addWidget(conn, 3);

    auto *states = new Card(QStringLiteral("状态"));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    const char *names[] = {"ok", "warn", "err", "info", "idle", "busy"};
    for (const char *s : names)
        chips->addWidget(makeChip(QString(QLatin1String(s)).toUpper(), QLatin1String(s)));
    chips->addStretch(1);
    states->body()->addLayout(chips);
    auto *info = new QHBoxLayout;
    info->addWidget(makeInfoKey(QStringLiteral("版本号")));
    info->addWidget(makeInfoValue(QStringLiteral("v1.6.0")), 1);
    states->body()->addLayout(info);
    states->body()->addWidget(makeHLine());
    QTableWidget *table = makeTable({QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("长度")}, nullptr);
    for (int r = 0; r < 3; ++r) {
        table->insertRow(r);
        table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("10:2%1:07.512").arg(r)));
        table->setItem(r, 1, new QTableWidgetItem(r % 2 ? QStringLiteral("RX") : QStringLiteral("TX")));
        table->setItem(r, 2, new QTableWidgetItem(QString::number(12 + r)));
    }
    table->selectRow(1);
    table->setMinimumHeight(140);
    states->body()->addWidget(table);
    top->addWidget(states, 2);
    column->addLayout(top);

    auto *logCard = new Card(QStringLiteral("日志"));
    logCard->addHeaderWidget(makeGhostButton(QStringLiteral("清空")));
    auto *log = new LogView;
    log->appendSeparator(QStringLiteral("已连接 127.0.0.1:502"));
    log->appendWithDump(LogKind::TX, QStringLiteral("发送 12 字节"), QByteArray::fromHex("000100000006010300000002"));
    log->appendRawWithDump(LogKind::RX, QStringLiteral("收到 13 字节 <peer>"),
                           QByteArray::fromHex("00010000000701030400fa0001"));
    log->append(LogKind::OK, QStringLiteral("读取成功：2 个寄存器"));
    log->append(LogKind::ERR, QStringLiteral("异常响应：非法数据地址"));
    log->append(LogKind::WARN, QStringLiteral("请求超时（3 秒）"));
    log->append(LogKind::INFO, QStringLiteral("轮询间隔 1000 ms"));
    log->append(LogKind::SYS, QStringLiteral("会话已建立"));
    log->appendRaw(LogKind::OUT, QStringLiteral("Reply from 127.0.0.1: bytes=32 time<1ms TTL=128\nline two of the same entry"));
    log->appendRaw(LogKind::CMD, QStringLiteral("ping -n 4 127.0.0.1"));
    log->appendBlankLine();
    log->appendSeparator(QString());
    logCard->body()->addWidget(log, 1);
    column->addWidget(logCard, 1);
    return page;
}

} // namespace

class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // This machine has neither of the product's fonts; show their nearest relatives.
        if (!QFontDatabase().families().contains(QStringLiteral("Microsoft YaHei UI")))
            QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei UI"),
                                       {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
        if (!QFontDatabase().families().contains(QStringLiteral("Consolas")))
            QFont::insertSubstitutions(QStringLiteral("Consolas"),
                                       {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")});
        QFont base(QStringLiteral("Microsoft YaHei UI"), 9);
        base.setStyleStrategy(QFont::PreferAntialias);
        qApp->setFont(base);
        qApp->setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(appStyleSheet());
        I18n::init();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
    }

    void page()
    {
        QScopedPointer<QWidget> page(samplePage());
        page->resize(1100, 720);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.data()));
        TestSupport::spin(50);
        save(page.data(), QStringLiteral("page"));
        showToast(page.data(), QStringLiteral("已复制到剪贴板"), false, 5000);
        QVERIFY(TestSupport::waitFor([&] { return currentToast()->opacity() >= 0.99; }));
        save(page.data(), QStringLiteral("page-toast"));
        showToast(page.data(), QStringLiteral("适配器配置未能应用，请以管理员身份运行后重试"), true, 5000);
        QVERIFY(TestSupport::waitFor([&] { return currentToast()->opacity() >= 0.99; }));
        save(page.data(), QStringLiteral("page-toast-warn"));
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << "zh_CN";
        QTest::newRow("en") << "en";
        QTest::newRow("de_DE") << "de_DE";
    }
    void dialogs()
    {
        QFETCH(QString, language);
        I18n::setLanguage(language, false);
        DlgOptions options(QStringList(), I18n::languageSetting());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        I18n::translateWidgetTree(&options);
        TestSupport::spin(50);
        save(&options, QStringLiteral("options-") + language);
        QVERIFY2(clippedTexts(&options).isEmpty(), qPrintable(clippedTexts(&options).join(QStringLiteral("; "))));
        options.setAllChecked(false);
        TestSupport::spin(20);
        save(&options, QStringLiteral("options-none-") + language);
        QVERIFY2(clippedTexts(&options).isEmpty(), qPrintable(clippedTexts(&options).join(QStringLiteral("; "))));

        DlgAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        I18n::translateWidgetTree(&about);
        TestSupport::spin(50);
        save(&about, QStringLiteral("about-") + language);
        QVERIFY2(clippedTexts(&about).isEmpty(), qPrintable(clippedTexts(&about).join(QStringLiteral("; "))));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
    }
};

CV_TEST_MAIN(TestGallery)
#include "tst_gallery.moc"
