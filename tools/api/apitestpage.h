#pragma once

#include "apistore.h"
#include "ipagestate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace UiKit {
class Card;
}

// The HTTP API tester: the saved collection as a tree on the left, the request editor and the
// response viewer on the right. Every send first stores the edited request into the collection.
class ApiTestPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    explicit ApiTestPage(QWidget *parent = nullptr);
    ~ApiTestPage() override;

    void saveState() override;
    void restoreState() override;

private:
    void buildUi();
    QWidget *buildCollectionCard();
    QWidget *buildRequestCard();
    QWidget *buildRequestSettingsCard();
    QWidget *buildResponseCard();

    // Request and response
    void send();
    void onTimeout();
    void onReplyFinished();
    void clearResponse();
    void showBody(const QByteArray &body, const QByteArray &contentType);
    void copyResponseBody();
    void ensureContentTypeRow();
    void addHeaderRow(const QString &name, const QString &value);
    void updateBodyPlaceholder();

    // Collection
    ApiRequest editorSnapshot() const;
    void autosave();
    void loadIntoEditor();
    void newGroup();
    void renameCurrent();
    void deleteCurrent();
    // The trimmed answer of a name dialog; empty when cancelled or blank.
    QString askName(const QString &title, const QString &label, const QString &current);
    // A Yes/No question with No as the default; true for Yes.
    bool confirm(const QString &title, const QString &question);
    void saveAndShow(int groupIndex, int requestIndex);
    void rebuildTree();
    void selectTreeItem(int groupIndex, int requestIndex);
    void updateHints();
    void showTreeMenu(const QPoint &pos);
    void onTreeSelectionChanged();
    void onTreeItemDoubleClicked(QTreeWidgetItem *item);
    int currentGroupIndex() const;
    int currentRequestIndex() const;
    void setRequestTitle(const QString &name);
    bool saveStore();
    void showStoreNotice(const QString &source, const QString &arg = QString());

    ApiStore m_store;
    int m_activeGroup = -1;
    int m_activeRequest = -1;
    bool m_treeUpdating = false;

    QNetworkAccessManager *m_nam = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    QElapsedTimer m_stopwatch;
    bool m_timedOut = false;

    // The body as received and whether the editor shows all of it: large bodies are shown in part,
    // and copying then takes the whole body from here.
    QByteArray m_responseBody;
    QByteArray m_responseContentType;
    bool m_responseCut = false;

    UiKit::Card *m_requestCard = nullptr;
    QLabel *m_collectionCount = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLabel *m_emptyState = nullptr;
    QLabel *m_loadedHint = nullptr;
    QLabel *m_storeNotice = nullptr;
    QComboBox *m_method = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_send = nullptr;
    QTabWidget *m_requestTabs = nullptr;
    QTableWidget *m_headers = nullptr;
    QComboBox *m_bodyFormat = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLabel *m_statusChip = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_cutHint = nullptr;
    QTabWidget *m_responseTabs = nullptr;
    QPlainTextEdit *m_responseBodyView = nullptr;
    QTableWidget *m_responseHeaders = nullptr;
};
