#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

// "v1.6.0".
QString appVersionText();
// The build's compile date and time as "yyyyMMdd_hhmm".
QString buildStampText();
// The same from the compiler's date text ("Nov 30 2026", a one-digit day padded with a blank) and
// time text ("20:20:58"); a date that cannot be read comes back as it is.
QString buildStampText(const QString &compilerDate, const QString &compilerTime);

// Where feedback mail goes: the settings key ui/options/feedbackAddress, defaulting to the
// product's own feedback mailbox.
QString feedbackAddress();
QUrl feedbackMailUrl();
// Opens the user's mail program on a new message to the feedback address.
void openFeedbackMail();

// The About box: brand, version and build stamp, a feedback link.
class DlgAbout : public QDialog
{
    Q_OBJECT

public:
    explicit DlgAbout(QWidget *parent = nullptr);
};
