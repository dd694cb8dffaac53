#pragma once

#include <QObject>

// Installed on the application: every window that is shown gets its texts translated right after,
// whatever the current language, so dialogs and message boxes never appear in the source language.
class LanguageEventFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};
