#include "splitratio.h"

#include <QEvent>
#include <QSplitter>

namespace UiKit {

namespace {

class SplitRatio : public QObject
{
public:
    SplitRatio(QSplitter *splitter, const QList<int> &sizes) : QObject(splitter), m_splitter(splitter), m_sizes(sizes)
    {
        splitter->setSizes(sizes);
        splitter->installEventFilter(this);
        connect(splitter, &QSplitter::splitterMoved, this, [this] {
            if (!m_applying)
                m_userMoved = true;
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !m_userMoved)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        qint64 total = 0;
        for (int s : m_sizes)
            total += s;
        const int extent = m_splitter->orientation() == Qt::Horizontal ? m_splitter->width() : m_splitter->height();
        if (total <= 0 || extent <= 0)
            return;
        QList<int> scaled;
        for (int s : m_sizes)
            scaled << int(qint64(s) * extent / total);
        m_applying = true;
        m_splitter->setSizes(scaled);
        m_applying = false;
    }

    QSplitter *m_splitter;
    QList<int> m_sizes;
    bool m_userMoved = false;
    bool m_applying = false;
};

} // namespace

void keepSplitRatio(QSplitter *splitter, const QList<int> &sizes)
{
    new SplitRatio(splitter, sizes);
}

} // namespace UiKit
