#pragma once

#include "apistore.h"
#include "ipagestate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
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
class QThread;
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

    // A response body is read up to this many bytes; past it the request is stopped and reported
    // as too large. Settable so that tests need not send hundreds of megabytes.
    static constexpr qint64 DefaultBodyLimit = 256 * 1024 * 1024;
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    // The text the body editor shows for a body, and how it relates to the body. A pure function
    // of its inputs: large bodies are laid out on a worker thread.
    struct BodyView
    {
        QString text;
        bool cut = false;     // only the head is shown
        bool exact = true;    // the text is what copying should give (nothing cut or broken)
        int shownBytes = 0;
    };
    static BodyView bodyView(const QByteArray &body, const QByteArray &contentTypeLower);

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
    void readReplyBody();
    void showBody(const QByteArray &body, const QByteArray &contentType);
    void applyBodyView(const BodyView &view);
    void setIdle();
    void setChip(const QString &source, const QString &state);
    QString headerProblem() const;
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
    // The body of the reply in flight, read as it arrives, and whether it outgrew the limit.
    QByteArray m_received;
    bool m_bodyTooLarge = false;
    qint64 m_bodyLimit = DefaultBodyLimit;
    // Qt's texts for what the TLS layer found wrong with the peer, for the failure report.
    QStringList m_sslErrors;
    // A large body laid out off the GUI thread; the page stays busy until it is shown.
    QPointer<QThread> m_formatThread;
    quint64 m_formatRun = 0;

    // The body as received and whether the editor shows all of it: large bodies are shown in part,
    // and copying then takes the whole body from here.
    QByteArray m_responseBody;
    QByteArray m_responseContentType;
    bool m_responseCut = false;
    bool m_responseExact = true;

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
