#pragma once

// The building blocks of every page. Factories return new widgets without a parent (except
// makeTable) that already carry the object name the application style sheet uses as their style
// class; pages never style widgets one by one.
//
// Texts given to the factories and to the setTr... routines are Chinese source texts: they are
// shown translated at once and keep their source, so the in-place retranslation moves them to
// another language later. An already translated text is taken back to its source.

#include "card.h"
#include "flowrow.h"
#include "logsink.h"
#include "logview.h"
#include "splitratio.h"
#include "tablefit.h"

#include <QString>
#include <QStringList>

class QAbstractButton;
class QComboBox;
class QFrame;
class QGroupBox;
class QTableWidgetItem;
class QVariant;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace UiKit {

QPushButton *makePrimaryButton(const QString &text);  // "Primary"
QPushButton *makeGhostButton(const QString &text);    // "Ghost"
QPushButton *makeLinkButton(const QString &text);     // "LinkButton"
QLabel *makeFieldLabel(const QString &text);          // "FieldLabel"
QLabel *makeHint(const QString &text);                // "Hint", word-wrapped
// "Chip"; state is one of "ok", "warn", "err", "info" (coloured) or "idle", "busy" (plain).
QLabel *makeChip(const QString &text, const QString &state);
QFrame *makeHLine();                                  // "HLine"
QLabel *makeInfoKey(const QString &text);             // "InfoKey"
QLabel *makeInfoValue(const QString &text);           // "InfoValue", selectable, word-wrapped

// Standard widgets, styled by their type.
QLineEdit *makeLineEdit(const QString &placeholder);
QSpinBox *makeSpinBox(int minimum, int maximum, int value);
QComboBox *makeComboBox();
// 0 rows, one column per label, whole-row single selection, read-only, a child of parent.
QTableWidget *makeTable(const QStringList &headers, QWidget *parent = nullptr);

// Sets a status chip's text (translated like setTrText) and "state", and re-polishes it so the
// style sheet picks up the new state. A null chip is ignored.
void setChipState(QLabel *chip, const QString &text, const QString &state);

// Texts a page sets at run time (hints, buttons, tiles, cells, headers, combo items): translated
// when set, so no source text is painted in another language while the next retranslation pass
// is still to come. Null widgets and items are ignored.
void setTrText(QLabel *label, const QString &source);
void setTrText(QAbstractButton *button, const QString &source);
void setTrText(QGroupBox *group, const QString &source); // its title
void setTrText(QTableWidgetItem *item, const QString &source);
QTableWidgetItem *makeTrItem(const QString &source);
void setTrToolTip(QWidget *widget, const QString &source);
void setTrPlaceholder(QWidget *edit, const QString &source); // line edit, text edit, plain text edit
void setTrHeader(QTableWidget *table, int column, const QString &source);
void setTrHeaders(QTableWidget *table, const QStringList &sources);
void setTrItemText(QComboBox *combo, int index, const QString &source);
void addTrItem(QComboBox *combo, const QString &source, const QVariant &data);

// A transient message at the bottom centre of the widget's window: fades in, stays ms
// milliseconds (at least 400), fades out. The text is shown as given (translate the program's
// own messages with I18n::tr first); an empty text or a null widget does nothing.
void showToast(QWidget *widget, const QString &text, bool warn = false, int ms = 2200);

} // namespace UiKit
