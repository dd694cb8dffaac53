#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QVector>

#include <functional>

class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QToolButton;

// The program's one window: the tool sidebar on the left, the page header and the lazily built page
// stack on the right. It owns the visible-tools list, the shortcuts, the sidebar state and saves
// window and page state when it closes.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Builds a page for a page key; the window adopts it.
    using PageFactory = std::function<QWidget *(const QString &key)>;

    explicit MainWindow(QWidget *parent = nullptr);
    // For a different set of pages (tests build the window around stand-in pages).
    explicit MainWindow(PageFactory factory, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The page of a page key, built without parent; an empty widget for a key without a page.
    static QWidget *createPage(const QString &key);
    // Catalogue keys of the list, in catalogue order, without duplicates; all tools when none is left.
    static QStringList normalizeVisibleTools(const QStringList &tools);
    // The stored list with its migration applied; all tools when nothing is stored.
    static QStringList loadVisibleTools();

    void switchToPage(int index);
    void setSidebarVisible(bool visible, bool store);
    void toggleSidebar();
    void applyVisibleTools(bool store);
    void rebuildToolShortcuts();
    void retranslateUi();
    void fitSidebarWidth();
    void openOptions();
    void openAbout();
    void restoreWindowState();
    void saveWindowState();

    QStringList visibleTools() const { return m_visibleTools; }
    void setVisibleTools(const QStringList &tools) { m_visibleTools = tools; }
    bool isSidebarVisible() const { return m_sidebarVisible; }
    int currentPage() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QWidget *buildSidebar();
    QWidget *buildPageArea();
    QToolButton *makeIconButton(int icon, int iconPx, const char *testId);
    bool isToolVisible(int index) const;
    int firstVisibleTool() const;
    static void storeVisibleTools(const QStringList &tools);

    PageFactory m_factory;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_sidebar = nullptr;
    QButtonGroup *m_navGroup = nullptr;
    QVector<QPushButton *> m_navButtons;
    QVector<QFrame *> m_dividers;
    QVector<QShortcut *> m_toolShortcuts;
    QPushButton *m_aboutButton = nullptr;
    QLabel *m_brandName = nullptr;
    QLabel *m_brandTag = nullptr;
    QLabel *m_pageTitle = nullptr;
    QLabel *m_pageSub = nullptr;
    QLabel *m_pageBadge = nullptr;
    QToolButton *m_optionsButton = nullptr;
    QToolButton *m_sidebarToggle = nullptr;
    QToolButton *m_sidebarReveal = nullptr;
    QStringList m_visibleTools;
    bool m_sidebarVisible = true;
};
