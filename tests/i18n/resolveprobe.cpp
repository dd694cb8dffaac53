// Prints the language that a setting resolves to under this process's system locale.
#include "i18n.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    I18n::loadLanguages();
    const QString setting = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("system");
    std::printf("%s\n", qPrintable(I18n::resolveLanguage(setting)));
    return 0;
}
