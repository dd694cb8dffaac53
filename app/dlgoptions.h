#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The Options dialog: which tools the sidebar shows and the interface language. The caller reads
// visibleTools() and language() after exec() returns Accepted.
class DlgOptions : public QDialog
{
    Q_OBJECT

public:
    // An empty visible-tools list ticks every tool.
    DlgOptions(const QStringList &visibleTools, const QString &languageSetting, QWidget *parent = nullptr);

    // The chosen language code.
    QString language() const;
    // The ticked page keys, in catalogue order.
    QStringList visibleTools() const;
    void setAllChecked(bool checked);
    void updateCount();

private:
    QVector<QCheckBox *> m_toolBoxes;
    QComboBox *m_language = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_warning = nullptr;
    QPushButton *m_ok = nullptr;
    QString m_languageSetting;
};
