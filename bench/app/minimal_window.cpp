// The floor: a Qt Widgets program that shows one window with a label and a button, grabs it into a
// PNG as soon as the event loop runs, and quits. Same style and font as the program measured.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QWidget w;
    auto *v = new QVBoxLayout(&w);
    v->addWidget(new QLabel(QStringLiteral("Corvale · 网络通讯助手")));
    v->addWidget(new QPushButton(QStringLiteral("确定")));
    w.resize(1280, 840);
    w.show();
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &app, [&w, path] { QCoreApplication::exit(w.grab().save(path) ? 0 : 1); });
    return QApplication::exec();
}
