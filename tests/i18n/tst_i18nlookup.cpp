// Language files, lookup with placeholders, normalisation and resolution of the language.
#include "i18n.h"
#include "language.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QJsonObject langFile(const QString &code, const QJsonObject &actions, const QString &name = QString())
{
    QJsonObject o{{"type", "corvale_lang"}, {"ver", "1.0"}, {"created_by", "test"}, {"lang_type", code},
                  {"actions", actions}};
    if (!name.isEmpty())
        o.insert("name", name);
    return o;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    return path;
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson();
}

I18n::Language language(const QJsonObject &actions)
{
    I18n::Language lang;
    lang.code = QStringLiteral("xx");
    for (auto it = actions.begin(); it != actions.end(); ++it)
        lang.exact.insert(it.key(), it.value().toString());
    lang.buildPatterns();
    return lang;
}

} // namespace

class TstI18nLookup : public QObject
{
    Q_OBJECT

private slots:
    void init() { I18n::loadLanguages(); }

    void builtInLanguages()
    {
        const auto choices = I18n::languageChoices();
        QStringList codes, names;
        for (const auto &c : choices) {
            codes << c.first;
            names << c.second;
        }
        QCOMPARE(codes, QStringList({"system", "en", "it_IT", "fr_FR", "ru_RU", "es_ES", "ja_JP",
                                     "de_DE", "zh_CN", "zh_TW"}));
        QCOMPARE(names.mid(1), QStringList({"English", "Italiano", "Français", "Русский", "Español",
                                            "日本語", "Deutsch", "中文（简体）", "中文（繁體）"}));
        // The choice of "system" is itself translated (the current language is English here).
        QCOMPARE(names.first(), QStringLiteral("Follow System Language"));
        QCOMPARE(I18n::translate("跟随系统语言", "de_DE"), QStringLiteral("Systemsprache verwenden"));
    }

    void brandTagInSimplifiedChinese()
    {
        QCOMPARE(I18n::translate("NETWORK TOOLKIT", "zh_CN"), QStringLiteral("网络通讯助手"));
        // No English fallback in the language of the sources.
        QCOMPARE(I18n::translate("接口测试", "zh_CN"), QStringLiteral("接口测试"));
        QCOMPARE(I18n::translate("接口测试", "en"), QStringLiteral("API Test"));
    }

    void fallbackAndUnknown()
    {
        QTemporaryDir dir;
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "en.lng", json(langFile("en", {
            {"请求", "Request"}, {"仅英文", "English only"}, {"删除", "Delete"}})))));
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "de.lng", json(langFile("de_DE", {
            {"请求", "Anfrage"}})))));
        QCOMPARE(I18n::translate("请求", "de_DE"), QStringLiteral("Anfrage"));
        QCOMPARE(I18n::translate("仅英文", "de_DE"), QStringLiteral("English only"));
        // A code that is not loaded still falls back to English.
        QCOMPARE(I18n::translate("删除", "pt_BR"), QStringLiteral("Delete"));
        QCOMPARE(I18n::translate("没有条目", "de_DE"), QStringLiteral("没有条目"));
        QCOMPARE(I18n::translate(QString(), "de_DE"), QString());
        QCOMPARE(I18n::tr(QString()), QString());
        QCOMPARE(I18n::tr("没有条目"), QStringLiteral("没有条目"));
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("most specific source first") << "3 组 / 12 接口" << "3 groups / 12 requests";
        QTest::newRow("shorter source") << "12 接口" << "12 requests";
        QTest::newRow("same two-character key") << "连接 10.0.0.1:502 失败：refused"
                                                << "Connect to 10.0.0.1 port 502 failed: refused";
        QTest::newRow("shorter of the key") << "连接 10.0.0.1:502" << "Connecting 10.0.0.1 port 502";
        QTest::newRow("one-character key") << "第7页" << "Page 7";
        QTest::newRow("source begins with a placeholder") << "250 毫秒" << "250 ms";
        QTest::newRow("line break in the source") << "网络错误：timeout\n错误码：5"
                                                  << "Network error: timeout\nError code: 5";
        QTest::newRow("value with a line break") << "请求 · a\nb" << "请求 · a\nb";
        QTest::newRow("trailing line break") << "请求 · a\n" << "请求 · a\n";
        QTest::newRow("empty value") << "请求 · " << "Request · ";
        QTest::newRow("dropped placeholder") << "从 a 复制到 b" << "copied to b";
        QTest::newRow("invented placeholder") << "共 4 项" << "4 items, %3";
        QTest::newRow("groups by position") << "由 A 发往 B" << "to A from B";
        QTest::newRow("percent ten") << "比例 50" << "ratio 5 tenths";
        QTest::newRow("literal percent") << "完成 50%" << "completed 50 percent";
        QTest::newRow("case-sensitive literal") << "Port 80 打开" << "Port 80 打开";
        // A captured value is text: its own "%2" or "%3" is never filled by a later capture.
        QTest::newRow("value holding a later placeholder") << "连接 bad%3x:9000 失败：refused"
                                                           << "Connect to bad%3x port 9000 failed: refused";
        QTest::newRow("value holding the next placeholder") << "3%2 组 / 12 接口" << "3%2 groups / 12 requests";
        QTest::newRow("reordered groups holding placeholders") << "由 %2x 发往 %1y" << "to %2x from %1y";
    }

    void patterns()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "en.lng", json(langFile("en", {
            {"%1 组 / %2 接口", "%1 groups / %2 requests"},
            {"%1 接口", "%1 requests"},
            {"连接 %1:%2 失败：%3", "Connect to %1 port %2 failed: %3"},
            {"连接 %1:%2", "Connecting %1 port %2"},
            {"第%1页", "Page %1"},
            {"%1 毫秒", "%1 ms"},
            {"网络错误：%1\n错误码：%2", "Network error: %1\nError code: %2"},
            {"请求 · %1", "Request · %1"},
            {"从 %1 复制到 %2", "copied to %2"},
            {"共 %1 项", "%1 items, %3"},
            {"由 %2 发往 %1", "to %1 from %2"},
            {"比例 %10", "ratio %1 tenths"},
            {"完成 %1%", "completed %1 percent"},
            {"port %1 打开", "port %1 open"},
        })))));
        QCOMPARE(I18n::translate(text, "en"), expected);
    }

    void patternIndex()
    {
        const I18n::Language lang = language({{"%1 组 / %2 接口", "a"}, {"%1 接口", "b"}, {"第%1页", "c"},
                                              {"连接 %1", "d"}, {"百分之 %x", "e"}, {"无占位符", "f"}});
        // Every source with "%" is compiled, the literal percent sign included; most literal text first.
        QStringList sources;
        for (const auto &p : lang.patterns)
            sources << p.source;
        QCOMPARE(sources, QStringList({"%1 组 / %2 接口", "百分之 %x", "%1 接口", "连接 %1", "第%1页"}));
        QCOMPARE(lang.prefixIndex.value("#"), QVector<int>({0, 2}));
        QCOMPARE(lang.prefixIndex.value("第"), QVector<int>({4}));
        QCOMPARE(lang.prefixIndex.value("连接"), QVector<int>({3}));
        QCOMPARE(lang.prefixIndex.value("百分"), QVector<int>({1}));
        QCOMPARE(lang.lookup("无占位符"), QStringLiteral("f"));
        QVERIFY(lang.lookup("百分之 3").isNull());
        QCOMPARE(lang.lookup("百分之 %x"), QStringLiteral("e"));
    }

    // The lookup as first written: indexed candidates, then every pattern in order.
    static QString referenceLookup(const I18n::Language &lang, const QString &text)
    {
        QVector<int> order = lang.prefixIndex.value(text.left(2));
        if (text.size() >= 2)
            order += lang.prefixIndex.value(text.left(1));
        for (int i = 0; i < lang.patterns.size(); ++i)
            order.append(i);
        for (int i : order) {
            const I18n::TranslationPattern &p = lang.patterns.at(i);
            const QRegularExpressionMatch m = p.regex.match(text);
            if (!m.hasMatch())
                continue;
            // One pass over the target: a captured "%2" stays text.
            QString out;
            for (int k = 0; k < p.target.size(); ++k) {
                const int j = k + 1 < p.target.size() ? p.target.at(k + 1).digitValue() : -1;
                if (p.target.at(k) == QLatin1Char('%') && j >= 1 && j <= p.regex.captureCount()) {
                    out += m.captured(j);
                    ++k;
                } else {
                    out += p.target.at(k);
                }
            }
            return out;
        }
        return QString();
    }

    void indexedLookupEqualsFullScan()
    {
        // Overlapping sources: shared beginnings, placeholders first, reordered, adjacent, literal %.
        const QStringList sources = {
            "%1 组 / %2 接口", "%1 接口", "%1 组", "%1%2 组", "连接 %1:%2 失败：%3", "连接 %1:%2", "连接 %1",
            "连%1", "第%1页", "第%1", "由 %2 发往 %1", "%1：%2", "%2 到 %1 完成 %3%", "完成 %1%", "%1",
            "接口 %1 / %2", "组 %1", "x%1y%1z"};
        QJsonObject actions;
        for (int i = 0; i < sources.size(); ++i)
            actions.insert(sources.at(i), QStringLiteral("T%1[%1|%2|%3]").arg(i));
        const I18n::Language lang = language(actions);
        const QStringList values = {"", "3", "组", "接口", "%1", "a b", "连接", ":", "x\ny", "/", "页", "%"};
        QRandomGenerator rng(42);
        int matched = 0;
        for (int round = 0; round < 4000; ++round) {
            QString text = sources.at(int(rng.bounded(sources.size())));
            for (int j = 1; j <= 3; ++j)
                text.replace(QLatin1Char('%') + QString::number(j), values.at(int(rng.bounded(values.size()))));
            if (rng.bounded(4) == 0)
                text = text.mid(int(rng.bounded(text.size() + 1)));
            const QString expected = referenceLookup(lang, text);
            matched += expected.isNull() ? 0 : 1;
            QCOMPARE(lang.lookupPattern(text), expected);
        }
        QVERIFY(matched > 2000);
    }

    // The real English file: values that look like placeholders, and the forms for one.
    void builtInEnglish_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group name holding %2") << "删除分组「%2」及其中 5 个接口？"
                                               << "Delete the group \"%2\" and its 5 requests?";
        QTest::newRow("host holding %3") << "连接 bad%3x:9000 失败：Host not found"
                                         << "Connecting to bad%3x:9000 failed: Host not found";
        QTest::newRow("host holding %2") << "正在连接 a%2b:80…" << "Connecting to a%2b:80…";
        QTest::newRow("one group, one request") << "1 组 / 1 接口" << "1 group / 1 request";
        QTest::newRow("one group") << "1 组 / 5 接口" << "1 group / 5 requests";
        QTest::newRow("one request") << "2 组 / 1 接口" << "2 groups / 1 request";
        QTest::newRow("several of both") << "7 组 / 12 接口" << "7 groups / 12 requests";
        QTest::newRow("one entry") << "1 条" << "1 entry";
        QTest::newRow("eleven entries") << "11 条" << "11 entries";
        QTest::newRow("one line") << "1 行" << "1 line";
        QTest::newRow("port closed") << "已关闭" << "Closed";
        QTest::newRow("dialog close") << "关闭" << "Close";
        QTest::newRow("sent bytes") << "已发送" << "Sent";
    }
    void builtInEnglish()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(I18n::translate(text, QStringLiteral("en")), expected);
    }

    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << "%1:%2" << QStringList{"h", "80"} << "h:80";
        QTest::newRow("value holding a later placeholder") << "连接 %1:%2 失败：%3"
            << QStringList{"bad%3x", "9000", "Host not found"} << "连接 bad%3x:9000 失败：Host not found";
        QTest::newRow("value holding an earlier placeholder") << "%1 / %2" << QStringList{"a", "%1"} << "a / %1";
        QTest::newRow("reordered") << "%2 then %1" << QStringList{"a", "b"} << "b then a";
        QTest::newRow("repeated") << "%1-%1" << QStringList{"x"} << "x-x";
        QTest::newRow("no value for it") << "%1 %3" << QStringList{"a", "b"} << "a %3";
        QTest::newRow("percent ten") << "%10" << QStringList{"5"} << "50";
        QTest::newRow("literal percent") << "50% %" << QStringList{"x"} << "50% %";
    }
    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        QCOMPARE(I18n::fillPlaceholders(text, values), expected);
    }

    void actionTexts()
    {
        QTemporaryDir dir;
        const QByteArray content = R"({"type": "corvale_lang", "lang_type": " fr_FR ", "name": "",
            "actions": {"一": "un", "二": ["deux", "x"], "三": [{"value": "trois"}], "四": [{"v": 1}],
                        "五": 5, "六": "", "": "vide", "七": [], "八": [{"value": 8}]}})";
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "fr.lng", content)));
        QCOMPARE(I18n::translate("一", "fr_FR"), QStringLiteral("un"));
        QCOMPARE(I18n::translate("二", "fr_FR"), QStringLiteral("deux"));
        QCOMPARE(I18n::translate("三", "fr_FR"), QStringLiteral("trois"));
        // Entries without a usable text are skipped: the English fallback (none) and then the source.
        for (const char *skipped : {"四", "五", "六", "七", "八"})
            QCOMPARE(I18n::translate(QString::fromUtf8(skipped), "fr_FR"), QString::fromUtf8(skipped));
        // An empty name lists the language under its code; the code is trimmed.
        bool listed = false;
        for (const auto &c : I18n::languageChoices())
            listed |= c.first == "fr_FR" && c.second == "fr_FR";
        QVERIFY(listed);
    }

    void rejectedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("wrong type") << QByteArray(R"({"type": "other", "lang_type": "de_DE", "actions": {"请求": "x"}})") << false;
        QTest::newRow("type not a string") << QByteArray(R"({"type": 1, "lang_type": "de_DE", "actions": {"请求": "x"}})") << false;
        QTest::newRow("empty code") << QByteArray(R"({"type": "corvale_lang", "lang_type": "  ", "actions": {"请求": "x"}})") << false;
        QTest::newRow("not JSON") << QByteArray(R"({"type": "corvale_lang", "lang_type": "de_DE",)") << false;
        QTest::newRow("top level array") << QByteArray(R"([{"type": "corvale_lang"}])") << false;
        QTest::newRow("actions not an object") << QByteArray(R"({"type": "corvale_lang", "lang_type": "de_DE", "actions": []})") << true;
    }

    void rejectedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        QCOMPARE(I18n::loadLanguageFile(writeFile(dir, "x.lng", content)), accepted);
        // A rejected file leaves the built-in German table alone; an accepted one replaces it.
        QCOMPARE(I18n::translate("接口测试", "de_DE"),
                 accepted ? QStringLiteral("API Test") : QStringLiteral("API-Test"));
        QVERIFY(!I18n::loadLanguageFile(dir.filePath("missing.lng")));
    }

    // The header of a built-in file is read without parsing its "actions": whatever stands in the
    // other members (brackets and quotes inside strings, nested values) the three header values
    // come out as a full parse gives them, and text that is not one object is left to that parse.
    void headerScan_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("header first") << QByteArray("{\"type\": \"corvale_lang\", \"lang_type\": \"de_DE\", \"name\": \"Deutsch\", \"actions\": {\"}\": \"{\"}}") << true;
        QTest::newRow("actions first") << QByteArray("{\"actions\": {\"a\\\"}\": [\"x\", {\"value\": \"]\"}]}, \"name\": \"N\\u00e4me\", \"lang_type\": \" fr_FR \", \"type\": \"corvale_lang\"}") << true;
        QTest::newRow("numbers and literals") << QByteArray(" {\"ver\": 1.5e3, \"x\": [true, null, -2], \"type\": \"corvale_lang\", \"lang_type\": \"it_IT\"} ") << true;
        QTest::newRow("type not a string") << QByteArray("{\"type\": 7, \"lang_type\": \"de_DE\"}") << true;
        QTest::newRow("last of a repeated key") << QByteArray("{\"lang_type\": \"de_DE\", \"type\": \"corvale_lang\", \"lang_type\": \"es_ES\"}") << true;
        QTest::newRow("cut short") << QByteArray("{\"type\": \"corvale_lang\", \"lang_type\": \"de_DE\",") << false;
        QTest::newRow("unclosed string") << QByteArray("{\"type\": \"corvale_lang\", \"name\": \"x") << false;
        QTest::newRow("top level array") << QByteArray("[{\"type\": \"corvale_lang\"}]") << false;
        QTest::newRow("garbage after") << QByteArray("{\"type\": \"corvale_lang\"} x") << false;
        QTest::newRow("stray character") << QByteArray("{\"type\": [\"corvale_lang\", \0]}", 29) << false;
        QTest::newRow("missing colon") << QByteArray("{\"type\" \"corvale_lang\"}") << false;
    }

    void headerScan()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, scanned);
        I18n::LanguageHeader header;
        QCOMPARE(I18n::scanLanguageHeader(content, &header), scanned);
        if (!scanned)
            return;
        const QJsonObject root = QJsonDocument::fromJson(content).object();
        QCOMPARE(header.type, root.value("type"));
        QCOMPARE(header.code, root.value("lang_type"));
        QCOMPARE(header.name, root.value("name"));
    }

    // Every built-in file: its scanned header equals its parsed one, and its table, read when the
    // language is first used, holds every member of its "actions".
    void builtInFilesScanned()
    {
        const QStringList files = QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("*.lng")}, QDir::Files);
        QCOMPARE(files.size(), 9);
        for (const QString &name : files) {
            // Stored as they are: start-up reads each header in place and parses no table.
            QVERIFY2(QResource(QStringLiteral(":/i18n/") + name).compressionAlgorithm() == QResource::NoCompression,
                     qPrintable(name));
            QFile f(QStringLiteral(":/i18n/") + name);
            QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
            const QByteArray content = f.readAll();
            I18n::LanguageHeader header;
            QVERIFY2(I18n::scanLanguageHeader(content, &header), qPrintable(name));
            const QJsonObject root = QJsonDocument::fromJson(content).object();
            QCOMPARE(header.code, root.value("lang_type"));
            QCOMPARE(header.name, root.value("name"));
            const QJsonObject actions = root.value("actions").toObject();
            QCOMPARE(I18n::readActions(f.fileName()), actions);
            const QString code = header.code.toString();
            for (auto it = actions.begin(); it != actions.end(); ++it)
                QCOMPARE(I18n::translate(it.key(), code), I18n::actionText(it.value()));
        }
    }

    void langsFolderReplacesBuiltIn()
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/langs");
        QVERIFY(!QDir(folder).exists());
        QVERIFY(QDir().mkpath(folder));
        struct Cleanup { QString path; ~Cleanup() { QDir(path).removeRecursively(); } } cleanup{folder};
        QFile f(folder + QStringLiteral("/mine.lng"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json(langFile("de_DE", {{"请求", "Mein Request"}}, "Deutsch (eigene)")));
        f.close();
        I18n::loadLanguages();
        QCOMPARE(I18n::translate("请求", "de_DE"), QStringLiteral("Mein Request"));
        // The whole built-in table is gone: its texts now come from the English fallback.
        QCOMPARE(I18n::translate("接口测试", "de_DE"), QStringLiteral("API Test"));
        bool listed = false;
        for (const auto &c : I18n::languageChoices())
            listed |= c.first == "de_DE" && c.second == "Deutsch (eigene)";
        QVERIFY(listed);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "  " << "system";
        QTest::newRow("system") << "system" << "system";
        QTest::newRow("en_US any case") << "EN_us" << "en";
        QTest::newRow("en_GB") << " en_GB " << "en";
        QTest::newRow("zh") << "ZH" << "zh_CN";
        QTest::newRow("loaded code") << "zh_TW" << "zh_TW";
        QTest::newRow("language part") << "de" << "de_DE";
        QTest::newRow("other territory") << "fr_CA" << "fr_FR";
        QTest::newRow("zh_Hant by its language part") << "zh_Hant" << "zh_CN";
        QTest::newRow("Portuguese") << "pt_BR" << "system";
        QTest::newRow("case of a loaded code") << "DE_de" << "de_DE";
    }

    void normalize()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(I18n::normalizeLanguageCode(input), expected);
    }

    // The system locale is read once per process, so each case runs in a child with its own LANG.
    void resolve_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "system" << "zh_TW";
        QTest::newRow("zh_MO") << "zh_MO.UTF-8" << "system" << "zh_TW";
        QTest::newRow("zh_SG") << "zh_SG.UTF-8" << "system" << "zh_CN";
        QTest::newRow("fr_CA") << "fr_CA.UTF-8" << "system" << "fr_FR";
        QTest::newRow("pt_BR") << "pt_BR.UTF-8" << "system" << "en";
        QTest::newRow("de_AT") << "de_AT.UTF-8" << "system" << "de_DE";
        QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "" << "ja_JP";
        QTest::newRow("C locale") << "C" << "system" << "en";
        QTest::newRow("setting wins") << "fr_CA.UTF-8" << "it" << "it_IT";
        QTest::newRow("zh_Hant") << "de_DE.UTF-8" << "zh_Hant" << "zh_TW";
        QTest::newRow("zh_Hans") << "de_DE.UTF-8" << "ZH_HANS" << "zh_CN";
        QTest::newRow("en_GB") << "de_DE.UTF-8" << "en_GB" << "en";
        QTest::newRow("unknown setting") << "ru_RU.UTF-8" << "pt_PT" << "ru_RU";
    }

    void resolve()
    {
        QFETCH(QString, lang);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/i18n_resolve_probe");
        QVERIFY2(QFile::exists(probe), qPrintable(probe));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANGUAGE"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("LANG"), lang);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(probe, {setting});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected);
    }

    void pickByLanguage()
    {
        // Before a switch the current language is English: the English text of the pair.
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
        QCOMPARE(I18n::pick("接口测试", "Given English"), QStringLiteral("Given English"));
        QTemporaryDir dir;
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "de.lng", json(langFile("de_DE", {{"请求", "Anfrage"}})))));
        QVERIFY(I18n::loadLanguageFile(writeFile(dir, "en.lng", json(langFile("en", {
            {"请求", "Request"}, {"删除", "Delete"}})))));
        I18n::setLanguage("de_DE", false);
        QCOMPARE(I18n::pick("请求", "Given English"), QStringLiteral("Anfrage"));
        QCOMPARE(I18n::pick("删除", "Given English"), QStringLiteral("Delete"));
        QCOMPARE(I18n::pick("没有条目", "Given English"), QStringLiteral("没有条目"));
        I18n::setLanguage("en", false);
        QCOMPARE(I18n::pick("请求", "Given English"), QStringLiteral("Given English"));
    }
};

CV_TEST_MAIN_CORE(TstI18nLookup)
#include "tst_i18nlookup.moc"
