/*
 * Checks the logger's line formatting and its file output with Qt Test. The level words,
 * formatLine and logFileNameFor are tested as plain functions with a fixed QTime, so each expected
 * line can be written out in full. The trace macros are checked by installing a temporary message
 * handler that formats each message into a local list. The file handler is checked by pointing
 * KVLogger at a temporary file and logging from four threads at once. Each test that installs a
 * handler puts the previous one back before comparing anything.
 */
#include "kvlogger.h"
#include "kvtrace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestKVLogger : public QObject
{
    Q_OBJECT

private slots:
    void levelWords_data();
    void levelWords();
    void contextFunctionLosesItsScope_data();
    void contextFunctionLosesItsScope();
    void traceLinesHaveTheFixedFrames();
    void logFileNameFollowsStartTime();
    void handlerWritesWholeLinesFromManyThreads();
};

void TestKVLogger::levelWords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    // Each word is padded to seven characters, the width of "Warning", so the text after the level
    // starts in one column.
    QTest::newRow("debug") << int(QtDebugMsg) << "Debug  ";
    QTest::newRow("warning") << int(QtWarningMsg) << "Warning";
    // QtCriticalMsg is shown as "Error", not "Critical".
    QTest::newRow("critical") << int(QtCriticalMsg) << "Error  ";
    QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal  ";
    QTest::newRow("info") << int(QtInfoMsg) << "Info   ";
    // 42 is no QtMsgType value, and the row expects it to fall back to the debug word.
    QTest::newRow("unknown") << 42 << "Debug  ";
}

void TestKVLogger::levelWords()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    QCOMPARE(KVLogger::levelWord(QtMsgType(type)), word);
    // The width check catches a word that is right but padded wrongly.
    QCOMPARE(KVLogger::levelWord(QtMsgType(type)).size(), 7);
}

void TestKVLogger::contextFunctionLosesItsScope_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("shown");
    QTest::newRow("qualified") << QByteArray("KVToolbar::onRestoreClicked") << "onRestoreClicked";
    QTest::newRow("nested") << QByteArray("a::b::c") << "c";
    QTest::newRow("plain") << QByteArray("main") << "main";
}

void TestKVLogger::contextFunctionLosesItsScope()
{
    QFETCH(QByteArray, function);
    QFETCH(QString, shown);
    // Category is null, and the file path has folders so the row shows that only the base name
    // "file.cpp" reaches the line.
    QMessageLogContext context("/some/dir/file.cpp", 12, function.constData(), nullptr);
    const QString line = KVLogger::formatLine(QtDebugMsg, context, "text", QTime(14, 3, 27, 5));
    // Worked example: 14:03:27.005 prints as "14:03:27:005", with milliseconds padded to three
    // digits after a colon. Next come the level word and then "[base name: function after its last
    // '::': line]". For "a::b::c" the bracket reads "[file.cpp: c: 12]".
    QCOMPARE(line, QStringLiteral("14:03:27:005: Debug   [file.cpp: %1: 12] text").arg(shown));
}

void TestKVLogger::traceLinesHaveTheFixedFrames()
{
    QStringList captured;
    // A lambda used as a QtMessageHandler cannot capture, so it reaches the local list through
    // this static pointer. The handler is put back before the function returns.
    static QStringList *sink = nullptr;
    sink = &captured;
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                                          const QString &message) {
        // The fixed time makes every captured line start with the literal "01:02:03:004: ".
        sink->append(KVLogger::formatLine(type, context, message, QTime(1, 2, 3, 4)));
    });
    // The four macro calls must give exactly four captured lines, as checked below.
    KV_ENTER();
    KV_LOG("Sql error: %s", "boom");
    KV_LOG_WARNING("SqlError: %s", "locked");
    KV_EXIT();
    qInstallMessageHandler(previous);

    const QString function = QStringLiteral("TestKVLogger::traceLinesHaveTheFixedFrames");
    // The expected trace text carries the compile time of this file, which is what __TIME__
    // expands to here.
    const QString time = QStringLiteral(__TIME__);
    QCOMPARE(captured.size(), 4);
    // The trace lines arrive with an empty context, so the bracket reads "[: : 0]". The line
    // number is matched as any digits, so editing this file does not break the test.
    QRegularExpression enter(QStringLiteral("^01:02:03:004: Debug   \\[: : 0\\] Enter Time: %1, Function: %2, "
                                            "File: tst_kvlogger.cpp, Line: \\d+$")
                                 .arg(time, function));
    QVERIFY2(enter.match(captured[0]).hasMatch(), qPrintable(captured[0]));
    // "Log" is padded to the width of "Enter" and the whole record is quoted. The printf-style
    // arguments are substituted before the text is logged.
    QVERIFY(captured[1].contains(QStringLiteral("\"Log   Time: %1, Function: %2, File: tst_kvlogger.cpp, Line: ")
                                     .arg(time, function)));
    QVERIFY(captured[1].endsWith(QStringLiteral(", Msg: \"\"Sql error: boom\"")));
    // KV_LOG_WARNING goes out at warning level with the same record layout.
    QVERIFY(captured[2].startsWith(QStringLiteral("01:02:03:004: Warning [: : 0] \"Log   Time: ")));
    QVERIFY(captured[3].contains(QStringLiteral("] Exit  Time: %1, Function: %2,").arg(time, function)));
}

void TestKVLogger::logFileNameFollowsStartTime()
{
    // Worked example: a start time of 14:03:27 gives "ui_14_03_27.log" inside the given folder.
    QCOMPARE(KVLogger::logFileNameFor("/tmp/Logs", QTime(14, 3, 27)), QStringLiteral("/tmp/Logs/ui_14_03_27.log"));
}

void TestKVLogger::handlerWritesWholeLinesFromManyThreads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("ui_test.log");
    KVLogger::setLogFileName(path);
    QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);

    // 4 threads of 200 lines each must give exactly 800 lines in the file.
    const int threads = 4, lines = 200;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, so each thread logs its own number.
        workers << QThread::create([t] {
            for (int i = 0; i < lines; ++i)
                KV_DEBUG("thread %d line %d", t, i);
        });
        workers.last()->start();
    }
    // Each thread must have finished before it is deleted; destroying a running QThread is not
    // allowed.
    for (QThread *w : workers) {
        w->wait();
        delete w;
    }
    qInstallMessageHandler(previous);
    KVLogger::setLogFileName(QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // SkipEmptyParts drops the empty piece after the final newline, so the count is of real lines
    // only.
    const QStringList all = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(all.size(), threads * lines);
    // Each line must match as a whole; two writes mixed into one line would fail this pattern or
    // the count above.
    QRegularExpression shape("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d: Debug   \\[: : 0\\] thread \\d line \\d+$");
    for (const QString &line : all)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestKVLogger)
#include "tst_kvlogger.moc"
