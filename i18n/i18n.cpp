// The language registry, the two language strings, start-up and switching.
#include "i18n.h"

#include "language.h"
#include "languageeventfilter.h"
#include "toolcatalog.h"
#include "uistate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QResource>
#include <QTimer>
#include <QTranslator>

namespace I18n {

namespace {

const QString &zhCN()
{
    static const QString code = QStringLiteral("zh_CN");
    return code;
}

const QString &english()
{
    static const QString code = QStringLiteral("en");
    return code;
}

const QString &systemSetting()
{
    static const QString s = QStringLiteral("system");
    return s;
}

// GUI thread only, like every widget that reads it.
struct State
{
    QHash<QString, Language> registry;
    QString setting = systemSetting();
    QString current = english();
    bool initialised = false;
    QPointer<LanguageEventFilter> filter;
    QPointer<QTimer> timer;
    QList<QPointer<QTranslator>> translators;
};

State &state()
{
    static State s;
    return s;
}

bool sameText(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString languagePart(const QString &code)
{
    return code.section(QLatin1Char('_'), 0, 0).toLower();
}

// The first supported code of that language part that is loaded, in the fixed order.
QString firstLoadedOfLanguage(const QString &language)
{
    const auto &registry = state().registry;
    for (const QString &code : supportedLanguageCodes()) {
        if (languagePart(code).compare(language, Qt::CaseInsensitive) == 0
            && registry.contains(code))
            return code;
    }
    return QString();
}

void loadFolder(const QString &folder)
{
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files,
                                                  QDir::Unsorted);
    for (const QFileInfo &fi : files)
        loadLanguageFile(fi.filePath());
}

void retranslateIfNeeded()
{
    if (state().current != zhCN())
        retranslateAll();
}

} // namespace

void loadLanguages()
{
    state().registry.clear();
    loadFolder(QStringLiteral(":/i18n"));
    if (QCoreApplication::instance())
        loadFolder(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/langs")));
}

bool loadLanguageFile(const QString &path)
{
    // The built-in files are checked as a whole when the program is built and tested, so their
    // header is enough until the language is first needed (read in place, without a copy); a file
    // from beside the program is parsed whole at once, and one that is no valid JSON is ignored.
    LanguageHeader header;
    bool deferred = false;
    if (path.startsWith(QLatin1String(":/"))) {
        const QResource resource(path);
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
            deferred = scanLanguageHeader(QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                                  int(resource.size())),
                                          &header);
    }
    QByteArray text;
    if (!deferred) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        text = file.readAll();
    }
    QJsonObject actions;
    if (!deferred) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        const QJsonObject root = doc.object();
        header.type = root.value(QStringLiteral("type"));
        header.code = root.value(QStringLiteral("lang_type"));
        header.name = root.value(QStringLiteral("name"));
        actions = root.value(QStringLiteral("actions")).toObject();
    }
    if (!header.type.isString() || header.type.toString() != QLatin1String("corvale_lang"))
        return false;
    Language lang;
    lang.code = header.code.toString().trimmed();
    if (lang.code.isEmpty())
        return false;
    lang.name = header.name.toString().trimmed();
    if (lang.name.isEmpty())
        lang.name = lang.code;
    if (deferred)
        lang.pendingFile = path;
    else
        lang.pendingActions = actions;
    // A later file of the same code replaces the earlier table as a whole.
    state().registry.insert(lang.code, lang);
    bumpLanguageEpoch();
    return true;
}

QString translate(const QString &text, const QString &code)
{
    if (text.isEmpty())
        return text;
    const auto &registry = state().registry;
    const auto it = registry.constFind(code);
    if (it != registry.cend()) {
        const QString found = it->lookup(text);
        if (!found.isEmpty())
            return found;
    }
    // Simplified Chinese is the language of the sources: no English fallback there. For English
    // itself the fallback would repeat the lookup just made.
    if (code != zhCN() && code != english()) {
        const auto en = registry.constFind(english());
        if (en != registry.cend()) {
            const QString found = en->lookup(text);
            if (!found.isEmpty())
                return found;
        }
    }
    return text;
}

QString sourceOf(const QString &text)
{
    const auto &registry = state().registry;
    for (const QString &code : {state().current, english()}) {
        const auto it = registry.constFind(code);
        if (it == registry.cend() || it->hasExact(text))
            continue;
        const QString source = it->reverseLookup(text);
        if (!source.isNull())
            return source;
        if (code == zhCN())
            break; // no English fallback in the language of the sources
    }
    return text;
}

QString tr(const QString &text)
{
    return translate(text, state().current);
}

QString pick(const QString &zh, const QString &en)
{
    return state().current == english() ? en : tr(zh);
}

QStringList supportedLanguageCodes()
{
    return {QStringLiteral("en"),    QStringLiteral("it_IT"), QStringLiteral("fr_FR"),
            QStringLiteral("ru_RU"), QStringLiteral("es_ES"), QStringLiteral("ja_JP"),
            QStringLiteral("de_DE"), QStringLiteral("zh_CN"), QStringLiteral("zh_TW")};
}

QString normalizeLanguageCode(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == systemSetting())
        return systemSetting();
    if (sameText(t, "en_US") || sameText(t, "en_GB"))
        return english();
    if (sameText(t, "zh"))
        return zhCN();
    if (state().registry.contains(t))
        return t;
    const QString code = firstLoadedOfLanguage(languagePart(t));
    return code.isEmpty() ? systemSetting() : code;
}

QString resolveLanguage(const QString &setting)
{
    const auto &registry = state().registry;
    QString v = setting.trimmed();
    if (sameText(v, "en_US") || sameText(v, "en_GB"))
        v = english();
    else if (sameText(v, "zh") || sameText(v, "zh_Hans"))
        v = zhCN();
    else if (sameText(v, "zh_Hant"))
        v = QStringLiteral("zh_TW");
    if (!v.isEmpty() && v != systemSetting()) {
        if (registry.contains(v))
            return v;
        const QString code = firstLoadedOfLanguage(languagePart(v));
        if (!code.isEmpty())
            return code;
    }
    const QLocale locale = QLocale::system();
    const QString name = locale.name();
    if (registry.contains(name))
        return name;
    const QString language = languagePart(name);
    if (language == QLatin1String("zh")) {
        const bool traditional = name.contains(QLatin1String("_TW"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("_HK"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("_MO"), Qt::CaseInsensitive)
            || locale.script() == QLocale::TraditionalHanScript;
        if (traditional && registry.contains(QStringLiteral("zh_TW")))
            return QStringLiteral("zh_TW");
        if (registry.contains(zhCN()))
            return zhCN();
    }
    const QString code = firstLoadedOfLanguage(language);
    if (!code.isEmpty())
        return code;
    return registry.contains(english()) ? english() : zhCN();
}

QVector<QPair<QString, QString>> languageChoices()
{
    QVector<QPair<QString, QString>> choices;
    choices.append({systemSetting(), tr(QStringLiteral("跟随系统语言"))});
    const auto &registry = state().registry;
    for (const QString &code : supportedLanguageCodes()) {
        const auto it = registry.constFind(code);
        if (it != registry.cend())
            choices.append({code, it->name});
    }
    return choices;
}

QString languageSetting()
{
    return state().setting;
}

QString currentLanguage()
{
    return state().current;
}

void init()
{
    State &s = state();
    // The program and its main window both call this; only the first call counts.
    if (s.initialised)
        return;
    s.initialised = true;
    loadLanguages();
    s.setting = normalizeLanguageCode(
        UiState::readString(QStringLiteral("options"), QStringLiteral("language"), systemSetting()));
    s.current = resolveLanguage(s.setting);
    bumpLanguageEpoch();
    installQtTranslators();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !s.filter) {
        s.filter = new LanguageEventFilter(app);
        app->installEventFilter(s.filter);
    }
    if (app && !s.timer) {
        s.timer = new QTimer(app);
        s.timer->setObjectName(QStringLiteral("cvI18nRetranslateTimer"));
        s.timer->setInterval(600);
        QObject::connect(s.timer, &QTimer::timeout, app, retranslateIfNeeded);
    }
    if (s.timer && s.current != zhCN())
        s.timer->start();
    if (app)
        QTimer::singleShot(0, app, retranslateAll);
}

void setLanguage(const QString &code, bool persist)
{
    State &s = state();
    s.setting = normalizeLanguageCode(code);
    s.current = resolveLanguage(s.setting);
    bumpLanguageEpoch();
    installQtTranslators();
    if (persist) {
        UiState::writeValue(QStringLiteral("options"), QStringLiteral("language"), s.setting);
        UiState::sync();
    }
    if (QCoreApplication::instance())
        QGuiApplication::setApplicationDisplayName(tr(QStringLiteral("Corvale · 网络通讯助手"))
                                                   + appVersionSuffix());
    retranslateAll();
    if (s.timer) {
        if (s.current != zhCN())
            s.timer->start();
        else
            s.timer->stop();
    }
}

void installQtTranslators()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    State &s = state();
    for (const QPointer<QTranslator> &t : qAsConst(s.translators)) {
        if (t) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    s.translators.clear();
    const QString suffix = qtTranslationSuffix(s.current);
    if (suffix.isEmpty())
        return; // Qt's built-in texts are English
    // Installed last is searched first: the program's own file wins over Qt's.
    for (const char *pattern : {":/i18n/qt/qtbase.%1.qm", ":/i18n/qt/cv_qt.%1.qm"}) {
        auto *translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(pattern).arg(suffix))) {
            QCoreApplication::installTranslator(translator);
            s.translators.append(translator);
        } else {
            delete translator;
        }
    }
}

QString qtTranslationSuffix(const QString &code)
{
    static const QHash<QString, QString> suffixes = {
        {QStringLiteral("it_IT"), QStringLiteral("it")}, {QStringLiteral("fr_FR"), QStringLiteral("fr")},
        {QStringLiteral("ru_RU"), QStringLiteral("ru")}, {QStringLiteral("es_ES"), QStringLiteral("es")},
        {QStringLiteral("ja_JP"), QStringLiteral("ja")}, {QStringLiteral("de_DE"), QStringLiteral("de")},
        {QStringLiteral("zh_TW"), QStringLiteral("zh_TW")}, {QStringLiteral("zh_CN"), QStringLiteral("zh_CN")},
    };
    return suffixes.value(code);
}

} // namespace I18n
