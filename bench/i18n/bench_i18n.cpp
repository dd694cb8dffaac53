// One retranslation pass over a scanner-like window: a 4,096-row table of cells without any
// translation (addresses, MACs, ports) plus the usual labels, buttons, combos and edits, with
// language tables of the program's size (English 1,032 entries of which 211 with placeholders,
// German 839/167). Reports the idle pass time in de_DE and en (nothing changed since the last
// pass) as a share of the 600 ms retranslation period, next to zh_CN where the timer does not run,
// a pass after one cell changed, and the placeholder lookup of the untranslated cells done as a
// plain scan of every pattern.
#include "i18n.h"
#include "language.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

const int kRows = 4096;
const int kCols = 4;
const int kPasses = 30;

QString word(QRandomGenerator &rng, int len)
{
    static const QString pool = QStringLiteral(
        "连接断开发送接收数据请求响应超时失败成功端口地址主机网络协议会话消息配置保存删除导入导出"
        "状态错误警告信息命令执行结果扫描设备列表选择输入输出文件路径名称类型长度时间开始停止清空");
    QString s;
    for (int i = 0; i < len; ++i)
        s += pool.at(int(rng.bounded(pool.size())));
    return s;
}

struct Tables
{
    QJsonObject en, de;
    QStringList plain;    // sources without placeholders, shown by the widgets
    QStringList patterned;
};

// Sources in the shapes the program uses: "前缀 %1"、"%1 后缀"、"甲 %1 乙 %2" ...; about one in six
// begins with a placeholder, the case every untranslated text must still try.
Tables buildTables()
{
    QRandomGenerator rng(20261219);
    Tables t;
    while (t.plain.size() < 1032 - 211) {
        const QString s = word(rng, 2 + int(rng.bounded(10)));
        if (!t.plain.contains(s))
            t.plain << s;
    }
    while (t.patterned.size() < 211) {
        QString s;
        switch (t.patterned.size() % 6) {
        case 0: s = QStringLiteral("%1 ") + word(rng, 2 + int(rng.bounded(4))); break;
        case 1: s = word(rng, 2) + QStringLiteral(" %1"); break;
        case 2: s = word(rng, 3) + QStringLiteral("：%1（%2）"); break;
        case 3: s = word(rng, 2) + QStringLiteral(" %1:%2 ") + word(rng, 2) + QStringLiteral("：%3"); break;
        case 4: s = word(rng, 1) + QStringLiteral("%1") + word(rng, 2); break;
        default: s = word(rng, 4) + QStringLiteral(" · %1 / %2"); break;
        }
        if (!t.patterned.contains(s))
            t.patterned << s;
    }
    for (int i = 0; i < t.plain.size(); ++i) {
        t.en.insert(t.plain.at(i), QStringLiteral("English text %1").arg(i));
        if (i < 839 - 167)
            t.de.insert(t.plain.at(i), QStringLiteral("Deutscher Text %1").arg(i));
    }
    for (int i = 0; i < t.patterned.size(); ++i) {
        QString target = t.patterned.at(i);
        target.replace(QRegularExpression(QStringLiteral("[^%0-9 :/·（）]")), QString());
        t.en.insert(t.patterned.at(i), QStringLiteral("EN ") + target);
        if (i < 167)
            t.de.insert(t.patterned.at(i), QStringLiteral("DE ") + target);
    }
    return t;
}

bool loadTable(const QTemporaryDir &dir, const QString &code, const QJsonObject &actions)
{
    const QString path = dir.filePath(code + QStringLiteral(".lng"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(QJsonObject{{"type", "corvale_lang"}, {"lang_type", code},
                                      {"name", code}, {"actions", actions}}).toJson());
    f.close();
    return I18n::loadLanguageFile(path);
}

QString cellText(QRandomGenerator &rng, int col)
{
    switch (col) {
    case 0: return QStringLiteral("192.168.%1.%2").arg(rng.bounded(256)).arg(rng.bounded(256));
    case 1: {
        QString mac;
        for (int i = 0; i < 6; ++i)
            mac += QStringLiteral("%1%2").arg(rng.bounded(256), 2, 16, QLatin1Char('0')).arg(i < 5 ? "-" : "");
        return mac.toUpper();
    }
    case 2: return QStringLiteral("host-%1.lan").arg(rng.bounded(10000));
    default: return QStringLiteral("22, 80, %1").arg(rng.bounded(65536));
    }
}

QWidget *buildWindow(const Tables &t, QStringList *cells)
{
    QRandomGenerator rng(7);
    auto *w = new QWidget;
    auto *top = new QVBoxLayout(w);
    auto *tabs = new QTabWidget;
    top->addWidget(tabs);
    auto *form = new QWidget;
    auto *grid = new QGridLayout(form);
    for (int i = 0; i < 80; ++i) {
        auto *label = new QLabel(t.plain.at(i));
        label->setToolTip(t.plain.at(100 + i));
        grid->addWidget(label, i / 4, (i % 4) * 2);
    }
    for (int i = 0; i < 30; ++i)
        grid->addWidget(new QPushButton(t.plain.at(200 + i)), 20 + i / 6, i % 6);
    for (int i = 0; i < 10; ++i) {
        auto *combo = new QComboBox;
        for (int j = 0; j < 5; ++j)
            combo->addItem(t.plain.at(300 + i * 5 + j));
        grid->addWidget(combo, 26 + i / 5, i % 5);
    }
    for (int i = 0; i < 20; ++i) {
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(t.plain.at(400 + i));
        grid->addWidget(edit, 28 + i / 5, i % 5);
    }
    // Status texts with values, as pages write them.
    for (int i = 0; i < 10; ++i) {
        QString s = t.patterned.at(i * 3 + 1);
        s.replace(QStringLiteral("%1"), QString::number(i)).replace(QStringLiteral("%2"), QStringLiteral("x"));
        grid->addWidget(new QLabel(s), 32 + i / 5, i % 5);
    }
    tabs->addTab(form, t.plain.at(500));
    auto *table = new QTableWidget(kRows, kCols);
    table->setHorizontalHeaderLabels({t.plain.at(510), t.plain.at(511), t.plain.at(512), t.plain.at(513)});
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const QString text = cellText(rng, c);
            cells->append(text);
            table->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    tabs->addTab(table, t.plain.at(501));
    return w;
}

double medianMs(QVector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.at(ns.size() / 2) / 1e6;
}

// One retranslation pass, repeated: the first pass in a language records the sources, the later
// ones are what the timer costs every 600 ms.
void measurePasses(const QString &code, QTableWidget *table)
{
    I18n::setLanguage(code, false);
    QVector<qint64> idle, changed;
    QElapsedTimer timer;
    for (int i = 0; i < kPasses; ++i) {
        timer.start();
        I18n::retranslateAll();
        idle.append(timer.nsecsElapsed());
    }
    for (int i = 0; i < kPasses; ++i) {
        table->item(i, 0)->setText(QStringLiteral("10.0.%1.%2").arg(code.size()).arg(i));
        timer.start();
        I18n::retranslateAll();
        changed.append(timer.nsecsElapsed());
    }
    const double ms = medianMs(idle);
    const bool timerRuns = code != QLatin1String("zh_CN");
    std::printf("  %-6s idle pass: %7.2f ms median, %7.2f ms max   = %5.2f %% CPU at idle%s;"
                " a full pass (one cell changed) %7.2f ms\n",
                qPrintable(code), ms, *std::max_element(idle.begin(), idle.end()) / 1e6,
                timerRuns ? ms / 6.0 : 0.0, timerRuns ? "" : " (timer stopped)", medianMs(changed));
}

// The untranslated cells through the placeholder lookup, once as the program does it (indexed
// candidates, then only the sources that begin with a placeholder), once as a plain scan of every
// pattern in order; both must agree.
int compareLookups(const QStringList &cells, const Tables &t)
{
    I18n::Language en;
    for (auto it = t.en.begin(); it != t.en.end(); ++it)
        en.exact.insert(it.key(), it.value().toString());
    en.buildPatterns();
    auto fullScan = [&en](const QString &text) {
        for (const I18n::TranslationPattern &p : en.patterns) {
            if (p.regex.match(text).hasMatch())
                return true;
        }
        return false;
    };
    // Texts that do match, as pages fill them in, must be found alike.
    int disagreements = 0;
    for (const QString &src : t.patterned) {
        QString text = src;
        for (int j = 1; j <= 3; ++j)
            text.replace(QStringLiteral("%") + QString::number(j), QStringLiteral("v%1").arg(j));
        if (en.lookupPattern(text).isNull() == fullScan(text))
            ++disagreements;
    }
    QElapsedTimer timer;
    int hits = 0;
    QVector<qint64> indexed, full;
    for (int round = 0; round < 5; ++round) {
        timer.start();
        for (const QString &c : cells)
            hits += en.lookupPattern(c).isNull() ? 0 : 1;
        indexed.append(timer.nsecsElapsed());
        timer.start();
        for (const QString &c : cells)
            hits += fullScan(c) ? 1 : 0;
        full.append(timer.nsecsElapsed());
    }
    std::printf("  lookup of %d untranslated cells in one table: indexed %.2f ms, plain scan of all %d "
                "patterns %.2f ms (matches: %d; filled-in sources found differently: %d)\n",
                int(cells.size()), medianMs(indexed), int(en.patterns.size()), medianMs(full), hits,
                disagreements);
    return disagreements;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    I18n::loadLanguages();
    const Tables tables = buildTables();
    QTemporaryDir dir;
    if (!loadTable(dir, QStringLiteral("en"), tables.en) || !loadTable(dir, QStringLiteral("de_DE"), tables.de)) {
        std::fprintf(stderr, "cannot write the language tables\n");
        return 1;
    }
    QStringList cells;
    QWidget *window = buildWindow(tables, &cells);
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    const int widgets = window->findChildren<QWidget *>().size();
    std::printf("Retranslation pass: %d widgets, %d table cells, en %d entries, de_DE %d entries\n",
                widgets, int(cells.size()), int(tables.en.size()), int(tables.de.size()));
    auto *table = window->findChild<QTableWidget *>();
    measurePasses(QStringLiteral("de_DE"), table);
    measurePasses(QStringLiteral("en"), table);
    measurePasses(QStringLiteral("zh_CN"), table);
    const int disagreements = compareLookups(cells, tables);
    delete window;
    return disagreements == 0 ? 0 : 1;
}
