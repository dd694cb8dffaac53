#pragma once

#include <QLayout>
#include <QVector>

#include <initializer_list>

class QWidget;

namespace UiKit {

// A row of fields that wraps instead of overlapping: items are placed left to right (at their
// preferred width, or at their minimum width when they stretch) and move to a further line when
// the row is too narrow for them, so a long translation or a small window never draws one field
// over another. Within a line the spare width goes to the items with a stretch, as in a
// QHBoxLayout.
//
// Keep what belongs together in one item (a field label with its field: addGroup), so a line
// never ends between a label and what it names.
class FlowRow : public QLayout
{
public:
    explicit FlowRow(int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowRow() override;

    void addWidget(QWidget *widget, int stretch = 0);
    void addLayout(QLayout *layout, int stretch = 0);
    // The widgets side by side (spacing 8) as one item that never wraps inside.
    void addGroup(std::initializer_list<QWidget *> widgets, int stretch = 0);
    // An empty item that pushes what follows to the right end of its line.
    void addStretch(int stretch = 1);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    QVector<QVector<int>> breakLines(int width) const;
    int layLine(const QVector<int> &line, int width, QVector<int> *widths) const;
    int arrange(const QRect &rect, bool apply) const;
    int baseWidth(int index) const;

    QVector<QLayoutItem *> m_items;
    QVector<int> m_stretch;
    int m_hSpacing;
    int m_vSpacing;
    // Asked again and again for the same answers while a window is laid out; kept until the items
    // change (Qt invalidates a layout before it lays out anew).
    mutable QSize m_minimum;
    mutable QSize m_hint;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};

} // namespace UiKit
