// In-place retranslation: every widget text remembers its source and the translation last set, so
// a later pass can tell a text the code replaced (the new source) from one it set itself.
#include "i18n.h"

#include "language.h"
#include "toolcatalog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>

namespace I18n {

namespace {

QByteArray srcName(const char *key)
{
    return QByteArray(key) + "Src";
}

QByteArray lastName(const char *key)
{
    return QByteArray(key) + "Last";
}

// The language epoch in which the last translation was made: a text that still equals it needs no
// new lookup until the epoch changes.
QByteArray epochName(const char *key)
{
    return QByteArray(key) + "Epoch";
}

QByteArray indexedKey(const char *key, int index)
{
    return QByteArray(key) + QByteArray::number(index);
}

// Tracked translation of one text, set back only when it changed (no needless repaint or layout).
template <typename Setter>
void track(QObject *owner, const QByteArray &key, const QString &current, Setter set)
{
    const QString translated = trProperty(owner, key.constData(), current);
    if (translated != current)
        set(translated);
}

// Marks a table whose items changed since its cells were last translated, so a pass over an idle
// table (thousands of scan rows) reads no cell at all.
class CellWatch : public QObject
{
public:
    explicit CellWatch(QTableWidget *table) : QObject(table)
    {
        setObjectName(QStringLiteral("cvI18nCellWatch"));
        QAbstractItemModel *model = table->model();
        auto touch = [this] { dirty = true; };
        connect(model, &QAbstractItemModel::dataChanged, this, touch);
        connect(model, &QAbstractItemModel::rowsInserted, this, touch);
        connect(model, &QAbstractItemModel::columnsInserted, this, touch);
        connect(model, &QAbstractItemModel::modelReset, this, touch);
        connect(model, &QAbstractItemModel::layoutChanged, this, touch);
    }
    bool dirty = true;
    int epoch = -1;
};

CellWatch *cellWatch(QTableWidget *table)
{
    auto *watch = table->findChild<CellWatch *>(QStringLiteral("cvI18nCellWatch"), Qt::FindDirectChildrenOnly);
    return watch ? watch : new CellWatch(table);
}

QString trackedCell(QTableWidgetItem *item, const QString &current)
{
    const QVariant src = item->data(SourceRole);
    const QVariant last = item->data(LastRole);
    QString source;
    if (!src.isValid() || current != last.toString()) {
        source = current;
        item->setData(SourceRole, source);
    } else if (item->data(EpochRole).toInt() == languageEpoch()) {
        return current; // looked up in this language already and untouched since
    } else {
        source = src.toString();
    }
    const QString translated = tr(source);
    if (!last.isValid() || last.toString() != translated)
        item->setData(LastRole, translated);
    item->setData(EpochRole, languageEpoch());
    return translated;
}

void translateTable(QTableWidget *table)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        if (QTableWidgetItem *h = table->horizontalHeaderItem(c))
            track(table, indexedKey(HeaderKey, c), h->text(), [h](const QString &t) { h->setText(t); });
    }
    CellWatch *watch = cellWatch(table);
    if (!watch->dirty && watch->epoch == languageEpoch())
        return;
    const int rows = table->rowCount();
    const int cols = table->columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            QTableWidgetItem *item = table->item(r, c);
            if (!item)
                continue;
            const QString current = item->text();
            if (current.isEmpty())
                continue;
            const QString text = trackedCell(item, current);
            if (text != current)
                item->setText(text);
        }
    }
    // The pass's own changes above need no second look.
    watch->dirty = false;
    watch->epoch = languageEpoch();
}

void translateAction(QAction *action)
{
    track(action, TextKey, action->text(), [action](const QString &t) { action->setText(t); });
    track(action, ToolTipKey, action->toolTip(), [action](const QString &t) { action->setToolTip(t); });
}

// A page gives a widget the least width its Chinese text needs; a longer translation widens it (never
// below what the page asked), so no text of the program's own is cut. An explicit least width
// would otherwise let a layout squeeze a button below its text.
void fitLeastWidth(QWidget *widget, int need)
{
    static const char Fitted[] = "cvI18nFitted";
    static const char BaseMin[] = "cvI18nBaseMin";
    static const char BaseMax[] = "cvI18nBaseMax";
    // The page's own widths are the present ones, unless the present ones are an earlier fit's.
    const QVariantList fitted = widget->property(Fitted).toList();
    const bool ours = fitted.size() == 3 && fitted.at(0).toInt() == widget->minimumWidth()
                      && fitted.at(1).toInt() == widget->maximumWidth();
    if (ours && fitted.at(2).toInt() == need)
        return;
    const int baseMin = ours ? widget->property(BaseMin).toInt() : widget->minimumWidth();
    const int baseMax = ours ? widget->property(BaseMax).toInt() : widget->maximumWidth();
    const int min = std::max(baseMin, need);
    const int max = std::max(baseMax, min);
    widget->setProperty(BaseMin, baseMin);
    widget->setProperty(BaseMax, baseMax);
    widget->setProperty(Fitted, QVariantList{min, max, need});
    if (widget->minimumWidth() != min)
        widget->setMinimumWidth(min);
    if (widget->maximumWidth() != max)
        widget->setMaximumWidth(max);
}

// Items that are data (addresses, history) do not count: they are not translated. An editable box
// shows what is typed; its items are only suggestions and keep the page's width.
void fitComboToItems(QComboBox *combo)
{
    if (combo->isEditable())
        return;
    const QFontMetrics fm = combo->fontMetrics();
    int text = 0;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->property(srcName(indexedKey(ComboKey, i).constData()).constData()).isValid())
            text = std::max(text, fm.horizontalAdvance(combo->itemText(i)));
    }
    int need = 0;
    if (text > 0) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        need = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text, fm.height()), combo).width();
    }
    fitLeastWidth(combo, need);
}

// Only a button the page gave a least width of its own can be squeezed below its text.
void fitButtonToText(QAbstractButton *button)
{
    if (button->minimumWidth() > 0 && !button->text().isEmpty())
        fitLeastWidth(button, button->sizeHint().width());
}

// Sizes measured before the style sheet reaches a widget are not the ones it will have: a widget
// is fitted once polished (when shown, see fitWidthToText) and on every pass after that.
void fitIfPolished(QWidget *widget)
{
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        fitComboToItems(combo);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        fitButtonToText(button);
}

} // namespace

QString trTagged(QObject *widget, const QString &text, const char *key)
{
    const QString source = sourceOf(text);
    const QString translated = tr(source);
    if (widget) {
        widget->setProperty(srcName(key).constData(), source);
        widget->setProperty(lastName(key).constData(), translated);
        widget->setProperty(epochName(key).constData(), languageEpoch());
    }
    return translated;
}

QString trCell(QTableWidgetItem *item, const QString &text)
{
    const QString source = sourceOf(text);
    const QString translated = tr(source);
    if (item) {
        item->setData(SourceRole, source);
        item->setData(LastRole, translated);
        item->setData(EpochRole, languageEpoch());
    }
    return translated;
}

QString trWindowTitle(QWidget *widget, const QString &source)
{
    const QString suffix = appVersionSuffix();
    const QString translated = trTagged(widget, source, WindowTitleKey);
    if (widget)
        widget->setProperty(WindowTitleSuffixProperty, suffix);
    return translated + suffix;
}

QString trProperty(QObject *widget, const char *key, const QString &current)
{
    if (!widget)
        return tr(current);
    const QByteArray srcKey = srcName(key);
    const QByteArray lastKey = lastName(key);
    const QVariant src = widget->property(srcKey.constData());
    // An empty text that was never tracked needs no record: whatever the code sets later differs
    // from an empty last translation and becomes the source anyway.
    if (!src.isValid() && current.isEmpty())
        return current;
    const QVariant last = widget->property(lastKey.constData());
    const QByteArray epochKey = epochName(key);
    QString source;
    if (!src.isValid() || current != last.toString()) {
        source = current;
        widget->setProperty(srcKey.constData(), source);
    } else if (const QVariant epoch = widget->property(epochKey.constData());
               epoch.isValid() && epoch.toInt() == languageEpoch()) {
        return current; // translated in this epoch and untouched since
    } else {
        source = src.toString();
    }
    const QString translated = tr(source);
    if (!last.isValid() || last.toString() != translated)
        widget->setProperty(lastKey.constData(), translated);
    widget->setProperty(epochKey.constData(), languageEpoch());
    return translated;
}

void setComboItemText(QComboBox *combo, int index, const QString &text)
{
    if (!combo || combo->itemText(index) == text)
        return;
    combo->setItemText(index, text);
    fitIfPolished(combo);
}

void fitWidthToText(QWidget *widget)
{
    if (widget)
        fitIfPolished(widget);
}

void translateWidget(QWidget *widget)
{
    if (!widget)
        return;
    if (widget->isWindow()) {
        const QString suffix = widget->property(WindowTitleSuffixProperty).toString();
        QString base = widget->windowTitle();
        if (!suffix.isEmpty() && base.endsWith(suffix))
            base.chop(suffix.size());
        const QString title = trProperty(widget, WindowTitleKey, base) + suffix;
        if (title != widget->windowTitle())
            widget->setWindowTitle(title);
    }
    track(widget, ToolTipKey, widget->toolTip(), [widget](const QString &t) { widget->setToolTip(t); });

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        track(label, TextKey, label->text(), [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        track(button, TextKey, button->text(), [button](const QString &t) { button->setText(t); });
        fitIfPolished(button);
    } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        track(group, GroupTitleKey, group->title(), [group](const QString &t) { group->setTitle(t); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        track(edit, PlaceholderKey, edit->placeholderText(),
              [edit](const QString &t) { edit->setPlaceholderText(t); });
    } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
        track(text, PlaceholderKey, text->placeholderText(),
              [text](const QString &t) { text->setPlaceholderText(t); });
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        track(plain, PlaceholderKey, plain->placeholderText(),
              [plain](const QString &t) { plain->setPlaceholderText(t); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        if (!combo->property(SkipProperty).toBool()) {
            const int index = combo->currentIndex();
            for (int i = 0; i < combo->count(); ++i)
                track(combo, indexedKey(ComboKey, i), combo->itemText(i),
                      [combo, i](const QString &t) { setComboItemText(combo, i, t); });
            if (combo->currentIndex() != index)
                combo->setCurrentIndex(index);
            fitIfPolished(combo);
        }
    } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
        if (QTabBar *bar = tabs->tabBar()) {
            for (int i = 0; i < tabs->count(); ++i)
                track(bar, indexedKey(TabKey, i), tabs->tabText(i),
                      [tabs, i](const QString &t) { tabs->setTabText(i, t); });
        }
    } else if (auto *table = qobject_cast<QTableWidget *>(widget)) {
        translateTable(table);
    } else if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
        if (QTreeWidgetItem *header = tree->headerItem()) {
            for (int c = 0; c < header->columnCount(); ++c)
                track(tree, indexedKey(TreeHeaderKey, c), header->text(c),
                      [header, c](const QString &t) { header->setText(c, t); });
        }
    }
}

void translateWidgetTree(QWidget *widget)
{
    if (!widget)
        return;
    translateWidget(widget);
    const QObjectList children = widget->children();
    for (QObject *child : children) {
        if (child->isWidgetType())
            translateWidgetTree(static_cast<QWidget *>(child));
        else if (auto *action = qobject_cast<QAction *>(child))
            translateAction(action);
    }
}

void retranslateAll()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        translateWidgetTree(w);
        if (QLayout *layout = w->layout())
            layout->activate();
    }
}

} // namespace I18n
