#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace UiKit {

namespace {

void arrow(QPainter &p, QPointF a, QPointF b)
{
    p.drawLine(a, b);
    const double theta = std::atan2(b.y() - a.y(), b.x() - a.x());
    for (double d : {-0.55, 0.55}) {
        const double t = theta + d;
        p.drawLine(b, b - 2.6 * QPointF(std::cos(t), std::sin(t)));
    }
}

void dot(QPainter &p, QPointF c, double r)
{
    const QBrush old = p.brush();
    p.setBrush(p.pen().color());
    p.drawEllipse(c, r, r);
    p.setBrush(old);
}

void panel(QPainter &p, double b, double c)
{
    p.drawRoundedRect(QRectF(2.6, 4.2, 18.8, 15.6), 2.2, 2.2);
    p.drawLine(QPointF(9.4, 4.2), QPointF(9.4, 19.8));
    for (double y : {8.4, 12.0, 15.6})
        p.drawLine(QPointF(4.6, y), QPointF(7.4, y));
    p.drawLine(QPointF(b, 9.3), QPointF(c, 12));
    p.drawLine(QPointF(c, 12), QPointF(b, 14.7));
}

void drawLogo(QPainter &p)
{
    const QColor blue(QStringLiteral("#1d4ed8"));
    QPainterPath hex;
    hex.moveTo(12, 2);
    hex.lineTo(20.5, 7);
    hex.lineTo(20.5, 17);
    hex.lineTo(12, 22);
    hex.lineTo(3.5, 17);
    hex.lineTo(3.5, 7);
    hex.closeSubpath();
    p.setPen(QPen(blue, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(QStringLiteral("#eff6ff")));
    p.drawPath(hex);

    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    const QPointF top(12, 7.6), left(8, 15.6), right(16, 15.6);
    for (const QPointF &c : {top, left, right})
        p.drawEllipse(c, 1.5, 1.5);

    p.setPen(QPen(blue, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(top, left);
    p.drawLine(top, right);
    p.drawLine(left, right);
    p.setBrush(Qt::NoBrush);
}

void drawIcon(QPainter &p, int id, const QColor &color)
{
    const QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (static_cast<IconId>(id)) {
    case IconId::Api:
        p.drawRoundedRect(QRectF(2.8, 3.5, 18.4, 17), 2.4, 2.4);
        p.drawLine(QPointF(3, 8), QPointF(21, 8));
        dot(p, {6, 5.8}, 0.7);
        dot(p, {8.6, 5.8}, 0.7);
        arrow(p, {6.5, 12.2}, {17.5, 12.2});
        arrow(p, {17.5, 16.2}, {6.5, 16.2});
        break;
    case IconId::Search:
        p.drawEllipse(QPointF(10.2, 10.2), 6.3, 6.3);
        p.drawLine(QPointF(14.9, 14.9), QPointF(20.8, 20.8));
        dot(p, {10.2, 10.2}, 1.4);
        break;
    case IconId::Broadcast:
        p.drawLine(QPointF(5, 19.5), QPointF(19, 19.5));
        dot(p, {12, 19.5}, 1.5);
        for (double r : {6.2, 9.2, 12.2})
            p.drawArc(QRectF(12 - r, 19.5 - r, 2 * r, 2 * r), 35 * 16, 110 * 16);
        break;
    case IconId::Chip:
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.8, 1.8);
        p.drawRect(QRectF(9.3, 9.3, 5.4, 5.4));
        for (double b : {8.4, 12.0, 15.6}) {
            p.drawLine(QPointF(6, b), QPointF(3, b));
            p.drawLine(QPointF(18, b), QPointF(21, b));
            p.drawLine(QPointF(b, 6), QPointF(b, 3));
            p.drawLine(QPointF(b, 18), QPointF(b, 21));
        }
        break;
    case IconId::Exchange:
        p.drawRoundedRect(QRectF(2.5, 4.5, 6, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(15.5, 14.5, 6, 5), 1.2, 1.2);
        arrow(p, {9, 7}, {15.5, 7.2});
        arrow(p, {15, 17}, {8.5, 16.8});
        break;
    case IconId::Pulse: {
        const QPointF pts[] = {{2.5, 12}, {6.5, 12}, {8.8, 5.5}, {12, 18.5}, {15, 9}, {17.2, 12}, {21.5, 12}};
        p.drawPolyline(pts, 7);
        break;
    }
    case IconId::Route: {
        const QPointF P(6.6, 6.8), Q(6.6, 17.2), R(17.4, 12);
        p.drawLine(P, Q);
        p.drawLine(Q, R);
        p.drawLine(P, R);
        for (const QPointF &c : {P, Q, R})
            dot(p, c, 2);
        break;
    }
    case IconId::Send: {
        QPainterPath path;
        path.moveTo(3, 11.5);
        path.lineTo(21, 3.5);
        path.lineTo(14.5, 20.5);
        path.lineTo(11, 13.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(11, 13.5), QPointF(21, 3.5));
        break;
    }
    case IconId::Link:
        p.drawArc(QRectF(3.2, 8.2, 10.5, 7.6), 55 * 16, 250 * 16);
        p.drawArc(QRectF(10.3, 8.2, 10.5, 7.6), 235 * 16, 250 * 16);
        p.drawLine(QPointF(8.2, 12), QPointF(15.8, 12));
        break;
    case IconId::Datagram: {
        QPen dashed = pen;
        dashed.setStyle(Qt::DashLine);
        dashed.setWidthF(1.3);
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(3.4, 8.6, 17.2, 6.8), 1.8, 1.8);
        p.setPen(pen);
        arrow(p, {6.2, 4.9}, {17.8, 4.9});
        arrow(p, {17.8, 19.1}, {6.2, 19.1});
        break;
    }
    case IconId::Terminal:
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
        p.drawLine(QPointF(2.5, 7.8), QPointF(21.5, 7.8));
        dot(p, {4.9, 5.9}, 0.55);
        dot(p, {6.8, 5.9}, 0.55);
        p.drawLine(QPointF(5.6, 10.8), QPointF(8, 13.2));
        p.drawLine(QPointF(8, 13.2), QPointF(5.6, 15.6));
        p.drawLine(QPointF(10.6, 15.6), QPointF(15.4, 15.6));
        break;
    case IconId::SecureTerminal:
        p.drawRoundedRect(QRectF(2.5, 3.5, 19, 17), 2, 2);
        p.drawLine(QPointF(2.5, 7), QPointF(21.5, 7));
        p.drawLine(QPointF(5.8, 10.6), QPointF(8.2, 13.1));
        p.drawLine(QPointF(8.2, 13.1), QPointF(5.8, 15.6));
        p.drawLine(QPointF(10.2, 15.6), QPointF(12.8, 15.6));
        p.drawRoundedRect(QRectF(15.2, 12.4, 5, 4.4), 1, 1);
        p.drawArc(QRectF(16.2, 9.9, 3, 3.6), 0, 180 * 16);
        break;
    case IconId::Prompt:
        p.drawLine(QPointF(4.4, 6.2), QPointF(10.2, 12));
        p.drawLine(QPointF(10.2, 12), QPointF(4.4, 17.8));
        p.drawLine(QPointF(12.6, 17.8), QPointF(19.6, 17.8));
        break;
    case IconId::Nic:
        p.drawRoundedRect(QRectF(2.8, 5.4, 18.4, 10.8), 1.8, 1.8);
        p.drawRect(QRectF(14.8, 7.9, 4.2, 3.9));
        p.drawLine(QPointF(15.8, 8.8), QPointF(15.8, 10.9));
        p.drawLine(QPointF(17.2, 8.8), QPointF(17.2, 10.9));
        dot(p, {6.2, 9}, 0.8);
        p.drawLine(QPointF(5.4, 11.6), QPointF(11.6, 11.6));
        for (double x : {6.4, 9.0, 11.6, 14.2})
            p.drawLine(QPointF(x, 16.2), QPointF(x, 18.6));
        break;
    case IconId::Ok:
        p.drawEllipse(QPointF(12, 12), 8.4, 8.4);
        p.drawLine(QPointF(7.8, 12.2), QPointF(10.8, 15.2));
        p.drawLine(QPointF(10.8, 15.2), QPointF(16.4, 9));
        break;
    case IconId::Warn:
        p.drawEllipse(QPointF(12, 12), 8.4, 8.4);
        p.drawLine(QPointF(12, 7.6), QPointF(12, 12.9));
        p.drawLine(QPointF(12, 16.2), QPointF(12, 16.4));
        break;
    case IconId::Power:
        p.drawArc(QRectF(4.6, 5.4, 14.8, 14.8), 120 * 16, 300 * 16);
        p.drawLine(QPointF(12, 3), QPointF(12, 10.6));
        break;
    case IconId::Gear:
        p.drawEllipse(QPointF(12, 12), 4.6, 4.6);
        p.drawEllipse(QPointF(12, 12), 1.5, 1.5);
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            const QPointF d(std::cos(a), std::sin(a));
            p.drawLine(QPointF(12, 12) + 6.6 * d, QPointF(12, 12) + 9.3 * d);
        }
        break;
    case IconId::SidebarHide:
        panel(p, 16.4, 13);
        break;
    case IconId::SidebarShow:
        panel(p, 12.6, 16);
        break;
    case IconId::Logo:
        drawLogo(p);
        break;
    default:
        break;
    }
}

} // namespace

QIcon makeIcon(int id, const QColor &color, int size)
{
    const int side = qMax(1, size);
    // Twice the logical size at ratio 2: sharp on high-density screens.
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    if (id >= 0 && id <= static_cast<int>(IconId::Logo)) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(side / 24.0, side / 24.0);
        drawIcon(p, id, color);
    }
    return QIcon(pm);
}

} // namespace UiKit
