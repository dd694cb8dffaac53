#include "toast.h"

#include "icons.h"
#include "uikit.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace UiKit {

namespace {

QPointer<Toast> &theToast()
{
    static QPointer<Toast> toast;
    return toast;
}

QPixmap toastIcon(bool warn)
{
    return warn ? makeIcon(IconId::Warn, QColor(0xfb, 0xbf, 0x24), 16).pixmap(16, 16)
                : makeIcon(IconId::Ok, QColor(0x4a, 0xde, 0x80), 16).pixmap(16, 16);
}

} // namespace

Toast::Toast(QWidget *window)
    : QFrame(window)
{
    setObjectName(QStringLiteral("Toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The text size sits in the local sheet as well: the application sheet's font size for every
    // widget would otherwise override the label's own font.
    setStyleSheet(QStringLiteral(
        "QFrame#Toast { background: rgba(15, 23, 42, 0.93); border-radius: 10px; }"
        "QFrame#Toast QLabel { background: transparent; color: #ffffff; font-size: 13px; }"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 18, 9);
    row->setSpacing(9);
    m_icon = new QLabel;
    m_icon->setFixedSize(16, 16);
    m_icon->setPixmap(toastIcon(false));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new QLabel;
    QFont f = m_text->font();
    f.setPixelSize(13);
    m_text->setFont(f);
    row->addWidget(m_text, 1, Qt::AlignVCenter);

    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(0.0);
    setGraphicsEffect(m_effect);
    m_fade = new QPropertyAnimation(m_effect, "opacity", this);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_fade->endValue().toReal() <= 0.0)
            hide();
    });

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, [this] { fadeTo(0.0, FadeOutMs); });

    window->installEventFilter(this);
    hide();
}

qreal Toast::opacity() const
{
    return m_effect->opacity();
}

int Toast::elideWidth(int windowWidth)
{
    return qBound(240, windowWidth - 72, 720) - 59;
}

void Toast::showMessage(const QString &text, bool warn, int ms)
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    m_icon->setPixmap(toastIcon(warn));
    m_message = text;
    m_text->ensurePolished();  // measure with the font it will be drawn in
    m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideRight, elideWidth(window->width())));
    place();
    raise();
    show();
    fadeTo(1.0, FadeInMs);
    m_hideTimer->start(qMax(ms, MinHoldMs));
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void Toast::place()
{
    const QWidget *window = parentWidget();
    adjustSize();
    const int x = qMax(0, (window->width() - width()) / 2);
    const int y = qMax(0, window->height() - height() - 44);
    move(x, y);
}

void Toast::fadeTo(qreal target, int ms)
{
    m_fade->stop();
    m_fade->setDuration(ms);
    m_fade->setStartValue(m_effect->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}

Toast *currentToast()
{
    return theToast().data();
}

void showToast(QWidget *widget, const QString &text, bool warn, int ms)
{
    if (!widget || text.isEmpty())
        return;
    QWidget *window = widget->window();
    if (!window)
        return;
    QPointer<Toast> &toast = theToast();
    if (!toast || toast->parentWidget() != window) {
        delete toast.data();
        toast = new Toast(window);
    }
    toast->showMessage(text, warn, ms);
}

} // namespace UiKit
