#include "stylesheet.h"

#include "i18n.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>

namespace {

class StyleSheetFixes : public QObject
{
    bool m_busy = false;

public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every event of the application passes here: the cheap test first. A polish of the
        // style sheet keeps a placeholder colour that the widget's own palette sets, so the colour
        // goes in as the only role of the widget's palette and the sheet is applied again on top.
        const QEvent::Type type = event->type();
        // Shown, a widget is polished and has the sizes of the style sheet (a Polish event reaches a
        // filter before the style does its part): fit boxes and buttons to their texts.
        if (type == QEvent::Show && watched->isWidgetType()
            && (qobject_cast<QComboBox *>(watched) || qobject_cast<QAbstractButton *>(watched)))
            I18n::fitWidthToText(static_cast<QWidget *>(watched));
        if ((type == QEvent::Polish || type == QEvent::PaletteChange) && watched->isWidgetType()
            && (qobject_cast<QLineEdit *>(watched) || qobject_cast<QTextEdit *>(watched)
                || qobject_cast<QPlainTextEdit *>(watched))) {
            auto *w = static_cast<QWidget *>(watched);
            const QColor colour{QLatin1String(UiKit::PlaceholderColour)};
            if (w->palette().color(QPalette::Active, QPalette::PlaceholderText) != colour && !m_busy) {
                m_busy = true;
                QPalette palette = w->palette();
                for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    palette.setColor(g, QPalette::PlaceholderText, colour);
                w->setPalette(palette);
                m_busy = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void UiKit::installStyleSheetFixes(QApplication *app)
{
    static const QString name = QStringLiteral("cvStyleSheetFixes");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new StyleSheetFixes(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

QString appStyleSheet()
{
    // clang-format off
    static const QString sheet = QStringLiteral(
        // Base and frame
        "QWidget { color: #1e293b; font-family: \"Microsoft YaHei UI\", \"Segoe UI\", sans-serif; font-size: 12px; }"
        "QMainWindow, QWidget#Root, QWidget#Page { background: #f1f5f9; }"
        "QWidget#Sidebar { background: #ffffff; border-right: 1px solid #e2e8f0; }"
        "QLabel#BrandName { font-size: 18px; color: #0f172a; }"
        "QLabel#BrandName[brandScale=\"dialog\"] { font-size: 26px; }"
        "QLabel#BrandTag { font-size: 9px; color: #94a3b8; }"
        "QLabel#BrandTag[brandScale=\"dialog\"] { font-size: 10px; color: #a4b2c9; }"
        "QPushButton#NavButton { text-align: left; padding: 8px 12px; border: none; border-radius: 8px;"
        " background: transparent; color: #475569; font-size: 12px; min-height: 20px; }"
        "QPushButton#NavButton:hover { background: #f8fafc; color: #1e293b; }"
        "QPushButton#NavButton:checked { background: #eff6ff; color: #1d4ed8; font-weight: 600; }"
        "QToolButton#IconButton { border: none; border-radius: 6px; background: transparent; padding: 4px; }"
        "QToolButton#IconButton:hover { background: #f1f5f9; }"
        "QToolButton#IconButton:pressed { background: #e2e8f0; }"
        "QLabel#PageTitle { font-size: 20px; font-weight: 600; color: #0f172a; }"
        "QLabel#PageSub { font-size: 12px; color: #64748b; }"
        "QLabel#PageBadge { font-size: 10px; color: #64748b; background: #ffffff; border: 1px solid #e2e8f0;"
        " border-radius: 9px; padding: 3px 10px; }"

        // Cards, labels and chips
        "QFrame#Card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px; }"
        "QLabel#CardTitle { font-size: 12px; font-weight: 600; color: #0f172a; }"
        "QLabel#Hint { color: #94a3b8; font-size: 11px; }"
        "QLabel#CommandPreview { color: #475569; font-size: 11px; font-family: Consolas, \"Cascadia Mono\", monospace;"
        " background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 6px; padding: 5px 8px; }"
        "QLabel#FieldLabel { color: #64748b; font-size: 11px; }"
        "QLabel#StatValue { font-size: 18px; font-weight: 600; color: #0f172a; }"
        "QLabel#StatLabel { font-size: 10px; color: #94a3b8; }"
        "QLabel#Chip { background: #f1f5f9; color: #64748b; border-radius: 9px; padding: 3px 10px;"
        " font-size: 11px; font-weight: 600; }"
        "QLabel#Chip[state=\"ok\"] { background: #dcfce7; color: #15803d; }"
        "QLabel#Chip[state=\"warn\"] { background: #fef3c7; color: #b45309; }"
        "QLabel#Chip[state=\"err\"] { background: #fee2e2; color: #b91c1c; }"
        "QLabel#Chip[state=\"info\"] { background: #dbeafe; color: #1d4ed8; }"
        "QLabel#InfoKey { color: #94a3b8; font-size: 11px; }"
        "QLabel#InfoValue { color: #1e293b; font-size: 12px; }"
        "QFrame#HLine { background: #e2e8f0; border: none; }"

        // Inputs
        "QLineEdit, QSpinBox, QComboBox, QDateTimeEdit { background: #ffffff; border: 1px solid #cbd5e1;"
        " border-radius: 6px; padding: 5px 8px; min-height: 20px; selection-background-color: #bfdbfe;"
        " selection-color: #1e293b; }"
        "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border: 1px solid #3b82f6; }"
        "QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled { background: #f8fafc; color: #94a3b8; }"
        "QLineEdit[readOnly=\"true\"] { background: #f8fafc; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;"
        " border: none; background: transparent; }"
        "QComboBox::down-arrow { image: url(:/spin/spin-down.png); width: 9px; height: 9px; }"
        "QComboBox QAbstractItemView { background: #ffffff; border: 1px solid #e2e8f0;"
        " selection-background-color: #eff6ff; selection-color: #1d4ed8; outline: none; padding: 2px; }"
        "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px; border: none;"
        " background: transparent; }"
        "QSpinBox::up-button { subcontrol-position: top right; margin: 3px 3px 0 0; }"
        "QSpinBox::down-button { subcontrol-position: bottom right; margin: 0 3px 3px 0; }"
        "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #eef2f7; border-radius: 3px; }"
        "QSpinBox::up-arrow { image: url(:/spin/spin-up.png); width: 9px; height: 9px; }"
        "QSpinBox::down-arrow { image: url(:/spin/spin-down.png); width: 9px; height: 9px; }"

        // Buttons and tabs
        "QPushButton#Primary { background: #1d4ed8; color: #ffffff; border: none; border-radius: 6px;"
        " padding: 6px 16px; font-weight: 600; min-height: 22px; }"
        "QPushButton#Primary:hover { background: #1e40af; }"
        "QPushButton#Primary:pressed { background: #1e3a8a; }"
        "QPushButton#Primary:disabled { background: #bfdbfe; color: #ffffff; }"
        "QPushButton#Ghost { background: #ffffff; color: #475569; border: 1px solid #cbd5e1; border-radius: 6px;"
        " padding: 5px 12px; min-height: 20px; }"
        "QPushButton#Ghost:hover { background: #f8fafc; border-color: #94a3b8; color: #1e293b; }"
        "QPushButton#Ghost:disabled { color: #cbd5e1; border-color: #e2e8f0; }"
        "QPushButton#LinkButton { background: transparent; border: none; color: #1d4ed8; padding: 2px 4px;"
        " font-size: 11px; }"
        "QPushButton#LinkButton:hover { color: #1e40af; text-decoration: underline; }"
        "QTabWidget::pane { border: none; background: transparent; }"
        // Qt sizes and clips a tab's text with the bar's own font, not the tab rule's: the bar
        // carries the current tab's semi-bold weight so that text is not cut, the others go back
        // to normal weight.
        "QTabBar { font-weight: 600; }"
        "QTabBar::tab { background: transparent; color: #64748b; padding: 5px 10px; margin-right: 2px;"
        " border: none; border-bottom: 2px solid transparent; font-size: 11px; }"
        "QTabBar::tab:!selected { font-weight: normal; }"
        "QTabBar::tab:hover { color: #1e293b; }"
        "QTabBar::tab:selected { color: #1d4ed8; border-bottom: 2px solid #1d4ed8; font-weight: 600; }"

        // Tables, lists and trees
        "QTableWidget { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px;"
        " gridline-color: #f1f5f9; selection-background-color: #eff6ff; selection-color: #1e293b;"
        " alternate-background-color: #fafcff; }"
        "QTableWidget::item { padding: 4px 6px; border: none; }"
        "QHeaderView::section { background: #f8fafc; color: #64748b; border: none;"
        " border-bottom: 1px solid #e2e8f0; padding: 6px 7px; font-size: 10px; font-weight: 600; }"
        "QTableCornerButton::section { background: #f8fafc; border: none; }"
        "QListWidget { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; padding: 4px; }"
        // No text colour in the normal state: items keep their own foreground colours.
        "QTreeWidget { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; padding: 4px;"
        " outline: none; show-decoration-selected: 1; }"
        "QTreeWidget::item { padding: 4px 3px; border-radius: 5px; min-height: 18px; }"
        "QTreeWidget::item:hover { background: #f8fafc; }"
        "QTreeWidget::item:selected, QTreeWidget::item:selected:hover { background: #dbeafe; color: #1e293b; }"

        // Text panes
        "QPlainTextEdit, QTextEdit { background: #ffffff; border: 1px solid #cbd5e1; border-radius: 6px;"
        " padding: 6px; selection-background-color: #bfdbfe; selection-color: #1e293b; }"
        "QPlainTextEdit#Code, QTextEdit#Code { font-family: Consolas, \"Cascadia Mono\", monospace; font-size: 11px;"
        " background: #f8fafc; border: 1px solid #e2e8f0; }"
        "QPlainTextEdit#Console { font-family: Consolas, \"Cascadia Mono\", monospace; font-size: 11px;"
        " background: #0b1220; border: 1px solid #1e293b; border-radius: 8px; color: #d7e0ec; padding: 8px;"
        " selection-background-color: #1e40af; selection-color: #e2e8f0; }"
        "QTextEdit#Log { background: #0b1220; border: 1px solid #1e293b; border-radius: 8px; color: #cbd5e1;"
        " font-family: Consolas, \"Cascadia Mono\", monospace; font-size: 11px; padding: 8px;"
        " selection-background-color: #1e40af; }"

        // Check boxes, scrolling, splitters, tooltips
        "QCheckBox { spacing: 6px; color: #475569; font-size: 11px; }"
        "QCheckBox::indicator { width: 14px; height: 14px; }"
        "QScrollArea { border: none; background: transparent; }"
        "QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 4px; min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: #94a3b8; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: #cbd5e1; border-radius: 4px; min-width: 24px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"
        "QSplitter::handle { background: transparent; }"
        "QSplitter::handle:horizontal { width: 8px; }"
        "QSplitter::handle:vertical { height: 8px; }"
        "QToolTip { background: #0f172a; color: #e2e8f0; border: none; padding: 4px 7px; }"

        // Dialogs
        "QDialog { background: #ffffff; }"
        "QFrame#DlgHeader { background: #eff6ff; border: none; border-bottom: 1px solid #dbeafe; }"
        "QLabel#DlgProduct { font-size: 21px; font-weight: 700; color: #0f172a; letter-spacing: 1px; }"
        "QLabel#DlgSlogan { font-size: 11px; color: #64748b; }"
        "QLabel#DlgSection { font-size: 11px; font-weight: 600; color: #475569; letter-spacing: 1px; }"
        "QLabel#DlgLink { font-size: 11px; color: #94a3b8; }"
        "QFrame#OptionsPanel { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 9px; }"
        "QCheckBox#OptionsTool { color: #334155; font-size: 12px; spacing: 8px; }"
        "QLabel#OptionsWarning { color: #b45309; font-size: 11px; }"
        "QMessageBox { background: #ffffff; }"
        "QMessageBox QLabel { color: #1e293b; }");
    // clang-format on
    return sheet;
}
