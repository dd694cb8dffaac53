#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line is read by one rule: the list (program path included) is searched for the first
// element equal to the option; the element after it is the value, whatever it holds. An option that
// is the last element has no value and counts as absent.
namespace CommandLine {

std::optional<QString> optionValue(const QStringList &args, const QString &option);

// "--nic-list" anywhere after the program path.
bool wantsNicList(const QStringList &args);

// What the screenshot mode was asked for; the optional parts only count with a path.
struct ScreenshotRequest
{
    QString path;
    std::optional<int> page;
    std::optional<bool> sidebarVisible;
    std::optional<QString> dialog;
    int delayMs = 500;
};

// No value when "--screenshot" has no path: then the program runs normally.
std::optional<ScreenshotRequest> screenshotRequest(const QStringList &args);

// The modes that need no display: the adapter report and the screenshot mode.
bool wantsHeadlessMode(const QStringList &args);

} // namespace CommandLine
