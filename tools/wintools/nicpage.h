#pragma once

#include "ipagestate.h"
#include "nicbackend.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QThread;

// The adapter manager: lists the adapters (read on a thread of its own per refresh), edits the
// IPv4 settings of the selected one and enables or disables it. Changes run on the GUI thread
// under a wait cursor, each after a confirmation, and are followed by a delayed refresh.
class NicPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    explicit NicPage(QWidget *parent = nullptr);
    ~NicPage() override;

    void saveState() override;
    void restoreState() override;

    // DNS servers of a field: split at commas, semicolons and white space, duplicates dropped,
    // at most four.
    static QStringList splitDnsList(const QString &text);
    // The first n lines of the text followed by "\n…" when it has more.
    static QString shortenError(const QString &text, int n);

private:
    void buildUi();
    void refresh(const QString &preferredId);
    void onListRead(const QVector<NicInfo> &list, const QString &error, const QString &preferredId);
    void fillTable();
    void selectAdapter(int row);
    void selectRowSuppressed(int row);
    void fillForm();
    void onModeChanged();
    NicAddressConfig readForm() const;
    bool validateForm(NicAddressConfig *config, QString *error) const;
    void updateButtons();
    void updateToggleButton();
    void updateCommandPreview();
    void setLoading(bool flag);
    void setBusy(bool flag);
    void applyConfig();
    void resetToDhcp();
    void revertForm();
    void toggleAdapter();
    void copyCell(int row, int column);
    void copyRow();
    void showTableMenu(const QPoint &pos);
    int indexOfAdapter(const QString &id) const;
    bool isValidRow(int row) const;
    int currentRow() const;
    void setStatus(const QString &text);
    bool requireSelection(int row);
    bool confirm(const QString &title, bool warning, const QString &text, const QString &informative);

    QVector<NicInfo> adapters;
    QString selectedId;
    bool suppressSelection = false;
    bool busy = false;
    bool loading = false;
    QPointer<QThread> readerThread;

    QTableWidget *m_table = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_status = nullptr;
    QComboBox *m_mode = nullptr;
    QLineEdit *m_ip = nullptr;
    QLineEdit *m_mask = nullptr;
    QLineEdit *m_gateway = nullptr;
    QLineEdit *m_dns = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_dhcpReset = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_copy = nullptr;
};
