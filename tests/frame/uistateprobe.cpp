// A second program on the same settings store: "read GROUP FIELD:TYPE..." prints each value, read
// the way pages read it (TYPE bool, int, string or list), as one JSON line; "write GROUP FIELD JSON"
// stores the value and ends. It keeps the caller's HOME and XDG folders.
#include "uistate.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 4 && args.at(0) == QLatin1String("write")) {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + args.at(3).toUtf8() + "]");
        UiState::writeValue(args.at(1), args.at(2), doc.array().at(0).toVariant());
        UiState::sync();
        return 0;
    }
    if (args.size() >= 3 && args.at(0) == QLatin1String("read")) {
        const QString &group = args.at(1);
        for (int i = 2; i < args.size(); ++i) {
            const QString field = args.at(i).section(QLatin1Char(':'), 0, 0);
            const QString type = args.at(i).section(QLatin1Char(':'), 1);
            QJsonValue v;
            if (type == QLatin1String("bool"))
                v = UiState::readBool(group, field, false);
            else if (type == QLatin1String("int"))
                v = UiState::readInt(group, field, -1);
            else if (type == QLatin1String("list"))
                v = QJsonArray::fromStringList(UiState::readValue(group, field, QVariant()).toStringList());
            else
                v = UiState::readString(group, field, QStringLiteral("(default)"));
            const QByteArray line = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            std::printf("%s\n", line.constData());
        }
        return 0;
    }
    return 2;
}
