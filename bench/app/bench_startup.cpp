// Cold start of "corvale --screenshot x.png --shot-delay 0" (start to the first frame written) and its
// peak memory, next to a minimal Qt Widgets program that shows one window of the same size and grabs
// it into a PNG, measured alternately in the same run; the ratio is printed per pair. Both images are
// checked (a PNG of the same size, written by this run). Usage: bench_startup [runs]  (default 15).
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Sample
{
    double ms = 0;
    long peakKb = 0;
    bool ok = false;
};

Sample runOnce(const std::vector<std::string> &argv)
{
    std::vector<char *> cargv;
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Platform plug-in chatter would garble the table.
        if (FILE *devnull = std::fopen("/dev/null", "w"))
            dup2(fileno(devnull), STDERR_FILENO);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    Sample s;
    int status = 0;
    struct rusage usage = {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        s.peakKb = usage.ru_maxrss;
        s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

void report(const char *name, const std::vector<Sample> &samples)
{
    std::vector<double> ms;
    long peak = 0;
    for (const Sample &s : samples) {
        ms.push_back(s.ms);
        peak = std::max(peak, s.peakKb);
    }
    std::printf("%-28s median %7.1f ms   min %7.1f ms   peak RSS %6.1f MB\n", name, median(ms),
                *std::min_element(ms.begin(), ms.end()), peak / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // Same conditions for both: offscreen, a throw-away home so no stored window state is read.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))).constData(), 1);
    const std::string runtime = QFile::encodeName(home.filePath(QStringLiteral("run"))).toStdString();
    QDir().mkpath(QString::fromStdString(runtime));
    QFile::setPermissions(QString::fromStdString(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string shot = QFile::encodeName(home.filePath(QStringLiteral("shot.png"))).toStdString();

    const std::vector<std::string> corvale = {CV_CORVALE_EXE, "--screenshot", shot, "--shot-delay", "0"};
    const std::vector<std::string> minimal = {CV_MINIMAL_EXE, shot};

    // One warm-up each so both start from the same page cache.
    runOnce(corvale);
    runOnce(minimal);
    // The image each side wrote in this round: a PNG, of the size the other side wrote.
    auto imageSize = [&shot]() {
        QImageReader reader(QString::fromStdString(shot));
        const QSize size = reader.format() == "png" ? reader.size() : QSize();
        QFile::remove(QString::fromStdString(shot));
        return size;
    };
    std::vector<Sample> a, b;
    std::vector<double> ratios;
    std::printf("cold start to first grabbed frame, %d rounds, offscreen\n", runs);
    for (int i = 0; i < runs; ++i) {
        a.push_back(runOnce(corvale));
        const QSize aSize = imageSize();
        b.push_back(runOnce(minimal));
        const QSize bSize = imageSize();
        if (!a.back().ok || !b.back().ok || !aSize.isValid() || aSize != bSize) {
            std::fprintf(stderr, "round %d failed: exit ok %d/%d, images %dx%d / %dx%d\n", i + 1,
                         a.back().ok, b.back().ok, aSize.width(), aSize.height(), bSize.width(),
                         bSize.height());
            return 1;
        }
        ratios.push_back(a.back().ms / b.back().ms);
        std::printf("  round %2d: corvale %7.1f ms   minimal %7.1f ms   ratio %.2fx\n", i + 1, a.back().ms,
                    b.back().ms, ratios.back());
    }
    report("corvale --screenshot", a);
    report("minimal Qt Widgets window", b);
    const double ratio = median(ratios);
    long peak = 0;
    for (const Sample &s : a)
        peak = std::max(peak, s.peakKb);
    std::printf("ratio (median of the pairs): %.2fx   aim: within 1.5x and under 80 MB%s\n", ratio,
                ratio <= 1.5 && peak < 80 * 1024 ? "" : "   (aim missed)");
    return 0;
}
