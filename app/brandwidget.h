#pragma once

#include <QWidget>

class QLabel;

// The logo with the product name and its tag line. Scale 1 is the About dialog's size; any other
// value gives the sidebar's.
class BrandLockup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DialogScale = 1;
    static constexpr int SidebarScale = 0;

    explicit BrandLockup(int scale, QWidget *parent = nullptr);

    // "Corvale", never translated.
    QLabel *nameLabel() const { return m_name; }
    // "NETWORK TOOLKIT", translated in place.
    QLabel *tagLabel() const { return m_tag; }

private:
    QLabel *m_name = nullptr;
    QLabel *m_tag = nullptr;
};
