// Log view throughput: 100,000 appendRaw lines into a shown LogView, with and without hex dumps,
// next to a plain QPlainTextEdit capped at 3000 blocks fed the same text. Each variant runs in its
// own child process so its peak memory is its own; "+view MB" is the growth of that peak while the
// lines are fed (the prepared inputs excluded).
//
//   bench_logview [lines]          all variants, a table
//   bench_logview --variant NAME   one variant (used by the table run)

#include "hexutil.h"
#include "logview.h"
#include "stylesheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextStream>
#include <QTime>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kEventsEvery = 100;  // a socket burst: this many lines, then the event loop runs
constexpr int kWindow = 10000;     // first and last this many lines are timed on their own

long peakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

QString lineText(int i)
{
    return QStringLiteral("127.0.0.1:5020 -> 127.0.0.1:49152  %1 bytes  seq=%2  payload 'ABCDEFGHIJ'")
        .arg(20 + i % 40)
        .arg(i);
}

QByteArray payload(int i)
{
    QByteArray b(20 + i % 40, '\0');
    for (int k = 0; k < b.size(); ++k)
        b[k] = char((i + k) & 0xff);
    return b;
}

int runVariant(const QString &name, int lines)
{
    const bool dumps = name.endsWith(QLatin1String("dump"));
    const bool anchor = name.startsWith(QLatin1String("plain"));
    UiKit::LogView log;
    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setMaximumBlockCount(3000);
    plain.setObjectName(QStringLiteral("Console"));
    QWidget *view = anchor ? static_cast<QWidget *>(&plain) : static_cast<QWidget *>(&log);
    view->resize(900, 500);
    view->show();
    QCoreApplication::processEvents();

    // Inputs prepared up front so only the view is timed.
    QVector<QString> texts(lines);
    QVector<QByteArray> bytes(dumps ? lines : 0);
    for (int i = 0; i < lines; ++i) {
        texts[i] = lineText(i);
        if (dumps)
            bytes[i] = payload(i);
    }

    const long baseKb = peakRssKb();  // the widget and the prepared inputs
    QElapsedTimer total, window;
    qint64 firstMs = 0, lastMs = 0;
    total.start();
    window.start();
    for (int i = 0; i < lines; ++i) {
        if (i == lines - kWindow)
            window.restart();
        if (anchor) {
            // The same text the log view shows: stamp, tag, text, then the dump rows.
            plain.appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                                  + QStringLiteral(" RX ") + texts[i]);
            if (dumps)
                plain.appendPlainText(UiKit::hexDump(bytes[i]));
        } else if (dumps) {
            log.appendRawWithDump(UiKit::LogKind::RX, texts[i], bytes[i]);
        } else {
            log.appendRaw(UiKit::LogKind::RX, texts[i]);
        }
        if ((i + 1) % kEventsEvery == 0)
            QCoreApplication::processEvents();
        if (i + 1 == kWindow)
            firstMs = window.elapsed();
    }
    QCoreApplication::processEvents();
    lastMs = window.elapsed();
    const qint64 ms = qMax<qint64>(1, total.elapsed());
    const int blocks = anchor ? plain.document()->blockCount() : log.document()->blockCount();
    std::printf("%s %d %lld %lld %lld %ld %d %ld\n", qPrintable(name), lines, static_cast<long long>(ms),
                static_cast<long long>(firstMs), static_cast<long long>(lastMs), peakRssKb(), blocks,
                peakRssKb() - baseKb);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    app.setStyleSheet(appStyleSheet());
    const QStringList args = app.arguments();
    const int variantAt = args.indexOf(QStringLiteral("--variant"));
    int lines = 100000;
    if (variantAt > 0 && variantAt + 2 < args.size())
        lines = args.at(variantAt + 2).toInt();
    else if (variantAt < 0 && args.size() > 1)
        lines = qMax(2 * kWindow, args.at(1).toInt());
    if (variantAt > 0 && variantAt + 1 < args.size())
        return runVariant(args.at(variantAt + 1), lines);

    QTextStream out(stdout);
    out << "LogView throughput, " << lines << " lines, shown offscreen, events every " << kEventsEvery
        << " lines\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(QStringLiteral("variant"), -22)
               .arg(QStringLiteral("lines/s"), 10)
               .arg(QStringLiteral("first10k/s"), 11)
               .arg(QStringLiteral("last10k/s"), 10)
               .arg(QStringLiteral("peak MB"), 8)
               .arg(QStringLiteral("+view MB"), 9)
               .arg(QStringLiteral("blocks"), 7);
    const QStringList variants = {QStringLiteral("logview"), QStringLiteral("plaintextedit"),
                                  QStringLiteral("logview-dump"), QStringLiteral("plaintextedit-dump")};
    for (const QString &v : variants) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--variant"), v, QString::number(lines)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            out << v << ": failed\n";
            continue;
        }
        const QStringList f = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char(' '));
        if (f.size() < 8)
            continue;
        const double n = f[1].toDouble(), ms = f[2].toDouble(), first = f[3].toDouble(), last = f[4].toDouble();
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(v, -22)
                   .arg(n * 1000.0 / ms, 10, 'f', 0)
                   .arg(kWindow * 1000.0 / qMax(1.0, first), 11, 'f', 0)
                   .arg(kWindow * 1000.0 / qMax(1.0, last), 10, 'f', 0)
                   .arg(f[5].toDouble() / 1024.0, 8, 'f', 1)
                   .arg(f[7].trimmed().toDouble() / 1024.0, 9, 'f', 1)
                   .arg(f[6], 7);
        out.flush();
    }
    return 0;
}
