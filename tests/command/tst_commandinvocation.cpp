#include "commandinvocation.h"
#include "testsupport.h"

class TstCommandInvocation : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void build_data();
    void build();
};

void TstCommandInvocation::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("quoted host with a space") << "ping -n 1 \"my host\"" << true
                                             << QStringList{"ping", "-n", "1", "my host"};
    QTest::newRow("adjacent quotes give an empty argument") << "a \"\" b" << true << QStringList{"a", "", "b"};
    QTest::newRow("quote inside a token joins") << "a\"b c\"d e" << true << QStringList{"ab cd", "e"};
    QTest::newRow("tabs and runs of blanks") << " x\t\t y  " << true << QStringList{"x", "y"};
    QTest::newRow("backslash is ordinary") << "dir C:\\Temp\\ \"x\\\"" << true << QStringList{"dir", "C:\\Temp\\", "x\\"};
    QTest::newRow("unclosed quote") << "echo \"abc" << false << QStringList();
    QTest::newRow("only blanks") << "   " << true << QStringList();
}

void TstCommandInvocation::split()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QStringList, parts);
    QStringList got;
    QCOMPARE(CommandInvocation::splitCommandLine(line, &got), ok);
    if (ok)
        QCOMPARE(got, parts);
}

void TstCommandInvocation::build_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("shell");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("native");

    // The shell gets the whole trimmed line unchanged, pipes and quotes untouched: on Windows as
    // cmd.exe's native command line (QProcess would turn an inner quote into \"), elsewhere as the
    // one argument after -c.
    auto shellRow = [](const char *name, const QString &line, const QString &expected) {
#ifdef Q_OS_WIN
        QTest::newRow(name) << line << true << "" << "cmd.exe" << QStringList()
                            << QStringLiteral("/S /C \"%1\"").arg(expected);
#else
        QTest::newRow(name) << line << true << "" << "/bin/sh" << QStringList{QStringLiteral("-c"), expected}
                            << QString();
#endif
    };
    QTest::newRow("direct") << "  ping -n 1 \"a b\" " << false << "" << "ping" << QStringList{"-n", "1", "a b"}
                            << QString();
    shellRow("shell keeps the line", " find . | grep \"a b\" > x ", "find . | grep \"a b\" > x");
    shellRow("shell ignores an odd quote", "echo \"x", "echo \"x");
    QTest::newRow("empty") << "  " << false << "命令为空。" << "" << QStringList() << QString();
    // Quotes around nothing leave no program to start.
    QTest::newRow("empty program") << "\"\" x" << false << "命令为空。" << "" << QStringList() << QString();
    QTest::newRow("unclosed quote") << "echo \"x" << false << "引号未闭合，请检查命令。" << "" << QStringList()
                                    << QString();
}

void TstCommandInvocation::build()
{
    QFETCH(QString, line);
    QFETCH(bool, shell);
    QFETCH(QString, error);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, native);
    const CommandInvocation::Invocation inv = CommandInvocation::build(line, shell);
    QCOMPARE(inv.error, error);
    if (inv.ok()) {
        QCOMPARE(inv.program, program);
        QCOMPARE(inv.arguments, arguments);
        QCOMPARE(inv.nativeArguments, native);
    }
}

CV_TEST_MAIN_CORE(TstCommandInvocation)
#include "tst_commandinvocation.moc"
