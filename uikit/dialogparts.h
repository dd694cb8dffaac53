#pragma once

#include <QMargins>
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QVBoxLayout;

namespace UiKit {

// The program's dialogs are a column of full-width bands (a tinted header, the body, a footer),
// each with its own margins. dialogColumn gives the dialog its edge-to-edge column;
// addDialogBand appends a band and returns its layout.
QVBoxLayout *dialogColumn(QDialog *dialog);
enum class BandLayout { Row, Column };
// A band named "DlgHeader" (or any other style class) is a QFrame, an unnamed one a plain widget.
QBoxLayout *addDialogBand(QVBoxLayout *column, BandLayout shape, const QMargins &margins, int spacing,
                          int stretch = 0, const QString &styleClass = QString());
// A label with a dialog style class ("DlgSection", "DlgSlogan", ...).
QLabel *makeDialogLabel(const QString &text, const char *styleClass);

} // namespace UiKit
