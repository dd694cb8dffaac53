#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace UiKit {

// A titled white panel: a header row (title on the left, header widgets on the right) above a
// body that the page fills. The title hides itself while it is empty.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(const QString &title = QString(), QWidget *parent = nullptr);

    // Shows the text as given (translate with I18n::trTagged first when it must show translated
    // at once); an empty text hides the title.
    void setTitle(const QString &text);
    // Appended at the right end of the header row, in the order added.
    void addHeaderWidget(QWidget *widget);
    QVBoxLayout *body() const { return m_body; }
    QLabel *titleLabel() const { return m_title; }

private:
    QVBoxLayout *m_outer = nullptr;
    QHBoxLayout *m_header = nullptr;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace UiKit
