#include "languageeventfilter.h"

#include "i18n.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

bool LanguageEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: test the cheap condition first.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow()) {
            QPointer<QWidget> guard(window);
            QTimer::singleShot(0, window, [guard] {
                if (!guard)
                    return;
                I18n::translateWidgetTree(guard);
                if (QLayout *layout = guard->layout())
                    layout->activate();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
