#include "commandline.h"

namespace CommandLine {

std::optional<QString> optionValue(const QStringList &args, const QString &option)
{
    const int at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args.at(at + 1);
}

bool wantsNicList(const QStringList &args)
{
    return args.size() >= 2 && args.indexOf(QStringLiteral("--nic-list"), 1) >= 1;
}

std::optional<ScreenshotRequest> screenshotRequest(const QStringList &args)
{
    const std::optional<QString> path = optionValue(args, QStringLiteral("--screenshot"));
    if (!path)
        return std::nullopt;
    ScreenshotRequest req;
    req.path = *path;
    // Numbers that do not read as decimals count as 0, as QString::toInt gives them.
    if (const auto page = optionValue(args, QStringLiteral("--page")))
        req.page = page->toInt();
    if (const auto sidebar = optionValue(args, QStringLiteral("--sidebar")))
        req.sidebarVisible = *sidebar != QLatin1String("off");
    req.dialog = optionValue(args, QStringLiteral("--dialog"));
    if (const auto delay = optionValue(args, QStringLiteral("--shot-delay")))
        req.delayMs = qMax(0, delay->toInt()); // a negative delay would never fire
    return req;
}

bool wantsHeadlessMode(const QStringList &args)
{
    return wantsNicList(args) || screenshotRequest(args).has_value();
}

} // namespace CommandLine
