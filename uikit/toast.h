#pragma once

#include <QFrame>
#include <QString>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace UiKit {

// The transient message of UiKit::showToast, private to the kit (pages call showToast). One lives
// per window at most; it stays allocated, hidden, for reuse.
class Toast : public QFrame
{
    Q_OBJECT

public:
    static constexpr int FadeInMs = 150;
    static constexpr int FadeOutMs = 220;
    static constexpr int MinHoldMs = 400;

    explicit Toast(QWidget *window);

    void showMessage(const QString &text, bool warn, int ms);
    QString message() const { return m_message; }
    QLabel *textLabel() const { return m_text; }
    QTimer *hideTimer() const { return m_hideTimer; }
    QPropertyAnimation *fadeAnimation() const { return m_fade; }
    qreal opacity() const;

    // Width the text is elided to on a window this wide.
    static int elideWidth(int windowWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void fadeTo(qreal target, int ms);

    QString m_message;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    QTimer *m_hideTimer = nullptr;
};

// The window's toast, or null.
Toast *currentToast();

} // namespace UiKit
