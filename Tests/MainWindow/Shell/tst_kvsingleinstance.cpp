#include "kvsingleinstance.h"
#include "shelltestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <signal.h>

// OrrelLibrarian as a user starts it: one editor per user, a second start hands over
// and leaves without a window, a crashed editor never blocks the next start, and the
// downloads folder of the last run is gone after start-up.
class TestKVSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStartExitsWithoutWindow();
    void crashedInstanceDoesNotBlock();
    void downloadsLinkRemovedAsLink();
    void secondStartBringsWindowToFront();
    void secondStartWithFileOpensItInTheFirst();

private:
    /// Starts the editor; true once its main window has been built.
    bool startEditor(QProcess &process);
    QString logText() const;

    std::unique_ptr<ShellTestHome> m_pHome;
    QString m_strProgram;
    QList<QProcess *> m_processes;
};

void TestKVSingleInstance::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    m_strProgram = qEnvironmentVariable("KV740_BIN") + QStringLiteral("/OrrelLibrarian");
    QVERIFY2(QFile::exists(m_strProgram), qPrintable(m_strProgram));
    // No unit: the editor waits for one.
    qputenv("KV740_PORT", (m_pHome->path() + QStringLiteral("/no-such-port")).toLocal8Bit());
}

void TestKVSingleInstance::cleanup()
{
    for (QProcess *pProcess : m_processes) {
        if (pProcess->state() != QProcess::NotRunning) {
            pProcess->terminate();
            if (!pProcess->waitForFinished(10000)) {
                pProcess->kill();
                pProcess->waitForFinished(5000);
            }
        }
        delete pProcess;
    }
    m_processes.clear();
}

bool TestKVSingleInstance::startEditor(QProcess &process)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_strProgram, QStringList());
    if (!process.waitForStarted(10000))
        return false;
    // The constructor's entry line goes to the standard output before the log file exists.
    QByteArray output;
    for (int i = 0; i < 300 && !output.contains("KVMainWindow::initialize"); ++i) {
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return output.contains("KVMainWindow::initialize");
}

QString TestKVSingleInstance::logText() const
{
    QString strText;
    QDirIterator it(m_pHome->path() + QStringLiteral("/Vantric/OrrelLibrarian/Logs"), {QStringLiteral("*.log")});
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            strText += QString::fromLocal8Bit(file.readAll());
    }
    return strText;
}

void TestKVSingleInstance::secondStartExitsWithoutWindow()
{
    auto *pFirst = new QProcess;
    m_processes << pFirst;
    QVERIFY(startEditor(*pFirst));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(m_strProgram, QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.readAll().contains("KVMainWindow::KVMainWindow"), "the second start built a window");
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QLatin1String("another instance is already running.")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QLatin1String("window brought to the front")), 15000);
    QCOMPARE(pFirst->state(), QProcess::Running);
}

void TestKVSingleInstance::crashedInstanceDoesNotBlock()
{
    auto *pFirst = new QProcess;
    m_processes << pFirst;
    QVERIFY(startEditor(*pFirst));
    ::kill(pid_t(pFirst->processId()), SIGKILL);
    QVERIFY(pFirst->waitForFinished(10000));

    auto *pNext = new QProcess;
    m_processes << pNext;
    QVERIFY2(startEditor(*pNext), "a start after a crash was refused");
    QTest::qWait(1000);
    QCOMPARE(pNext->state(), QProcess::Running);
}

void TestKVSingleInstance::downloadsLinkRemovedAsLink()
{
    // Downloads is a link to a folder the user keeps: the link goes, the folder stays whole.
    const QString strKept = m_pHome->path() + QStringLiteral("/kept");
    QVERIFY(QDir().mkpath(strKept + QStringLiteral("/inner")));
    QFile keptFile(strKept + QStringLiteral("/inner/keep.txt"));
    QVERIFY(keptFile.open(QIODevice::WriteOnly));
    keptFile.write("mine");
    keptFile.close();
    const QString strDevice = m_pHome->path() + QStringLiteral("/Vantric/KV740");
    QVERIFY(QDir().mkpath(strDevice));
    const QString strDownloads = strDevice + QStringLiteral("/Downloads");
    QDir(strDownloads).removeRecursively();
    QVERIFY(QFile::link(strKept, strDownloads));

    auto *pEditor = new QProcess;
    m_processes << pEditor;
    QVERIFY(startEditor(*pEditor));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(strDownloads).isSymLink() && !QFileInfo::exists(strDownloads), 15000);
    QVERIFY(QFile::exists(strKept + QStringLiteral("/inner/keep.txt")));

    // A real folder left by a previous run goes with everything in it.
    pEditor->terminate();
    QVERIFY(pEditor->waitForFinished(15000));
    QVERIFY(QDir().mkpath(strDownloads + QStringLiteral("/FirmwareImage")));
    auto *pAgain = new QProcess;
    m_processes << pAgain;
    QVERIFY(startEditor(*pAgain));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(strDownloads), 15000);
}

// In one process: the running editor's window, minimised, and a later start's message.
void TestKVSingleInstance::secondStartBringsWindowToFront()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orrel Librarian"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());

    KVSingleInstance running;
    QVERIFY(!running.isRunning());
    running.setWindow(&window);
    KVSingleInstance second;
    QVERIFY(second.isRunning());
    QVERIFY(second.sendMessage(QStringLiteral("another instance is already running.")));
    QTRY_VERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(window.isVisible());
}

void TestKVSingleInstance::secondStartWithFileOpensItInTheFirst()
{
    // The first editor photographs a preset file once it opens one, then closes.
    const QString strShot = m_pHome->path() + QStringLiteral("/forwarded.png");
    qputenv("KV740_SCREENSHOT", strShot.toLocal8Bit());
    auto *pFirst = new QProcess;
    m_processes << pFirst;
    const bool bStarted = startEditor(*pFirst);
    qunsetenv("KV740_SCREENSHOT");
    QVERIFY(bStarted);

    QFile file(m_pHome->path() + QStringLiteral("/Lead.kv740p"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"name":"Lead","PRS LEVL":70,"FACTMODIFY":0,
                  "fxc":{"0":{"fx":{"name":"SMOOTHOD"},"ENABLE":1},"1":{"fx":{"name":"CRYSTAL","CABINET":2},"ENABLE":1}}})");
    file.close();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(m_pHome->path());
    second.start(m_strProgram, {QStringLiteral("Lead.kv740p")});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.readAll().contains("KVMainWindow::KVMainWindow"), "the second start built a window");
    // The relative name reached the first editor as a whole path, and it opened the file.
    QVERIFY(pFirst->waitForFinished(30000));
    QCOMPARE(pFirst->exitCode(), 0);
    QVERIFY(QFileInfo::exists(strShot));
}

QTEST_MAIN(TestKVSingleInstance)
#include "tst_kvsingleinstance.moc"
