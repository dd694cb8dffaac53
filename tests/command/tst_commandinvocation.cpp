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

#ifdef Q_OS_WIN
    const QString sh = QStringLiteral("cmd.exe");
    const QString flag = QStringLiteral("/C");
#else
    const QString sh = QStringLiteral("/bin/sh");
    const QString flag = QStringLiteral("-c");
#endif
    QTest::newRow("direct") << "  ping -n 1 \"a b\" " << false << "" << "ping" << QStringList{"-n", "1", "a b"};
    // The shell gets the whole trimmed line as one argument, pipes and quotes untouched.
    QTest::newRow("shell keeps the line") << " find . | grep \"a b\" > x " << true << "" << sh
                                          << QStringList{flag, "find . | grep \"a b\" > x"};
    QTest::newRow("shell ignores an odd quote") << "echo \"x" << true << "" << sh << QStringList{flag, "echo \"x"};
    QTest::newRow("empty") << "  " << false << "命令为空。" << "" << QStringList();
    // Quotes around nothing leave no program to start.
    QTest::newRow("empty program") << "\"\" x" << false << "命令为空。" << "" << QStringList();
    QTest::newRow("unclosed quote") << "echo \"x" << false << "引号未闭合，请检查命令。" << "" << QStringList();
}

void TstCommandInvocation::build()
{
    QFETCH(QString, line);
    QFETCH(bool, shell);
    QFETCH(QString, error);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const CommandInvocation::Invocation inv = CommandInvocation::build(line, shell);
    QCOMPARE(inv.error, error);
    if (inv.ok()) {
        QCOMPARE(inv.program, program);
        QCOMPARE(inv.arguments, arguments);
    }
}

CV_TEST_MAIN_CORE(TstCommandInvocation)
#include "tst_commandinvocation.moc"
