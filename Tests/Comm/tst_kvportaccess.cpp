// Why the unit's port cannot be opened, told once: the real serial thread and kv740ctl
// against kv740-sim's pseudo-terminal while another process holds it (the way the
// serial thread opens a port: QSerialPort's lock file and TIOCEXCL), and kv740ctl run by
// a user who may not open it.

#include "ctlprocess.h"
#include "kvportaccess.h"
#include "kvserialcommunicationthread.h"
#include "portholder.h"
#include "simulatorprocess.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Discovery polls, counted from the serial thread's "Found KV740" lines; the rest of the
// link's trace is dropped.
std::atomic<int> g_iScans{0};

void countScans(QtMsgType type, const QMessageLogContext &, const QString &strMessage)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(strMessage));
    else if (strMessage == QLatin1String("Found KV740"))
        ++g_iScans;
}

struct stReported
{
    int iCause;
    QString strShort;
    QString strDetail;
};

} // namespace

class TestKVPortAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void causeFollowsTheDriversWord_data();
    void causeFollowsTheDriversWord();
    void busyPortIsReportedOnceNamingItsHolder();
    void kv740ctlEndsWithTheReason_data();
    void kv740ctlEndsWithTheReason();

private:
    QTemporaryDir m_home;
};

void TestKVPortAccess::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    // The unprivileged run of kv740ctl writes its folders here too.
    QVERIFY(QFile::setPermissions(m_home.path(), QFileDevice::Permissions(0x7777)));
}

void TestKVPortAccess::causeFollowsTheDriversWord_data()
{
    QTest::addColumn<bool>("nodeExists");
    QTest::addColumn<int>("error"); ///< QSerialPort::SerialPortError after open()
    QTest::addColumn<int>("cause");
    QTest::newRow("opened") << true << int(QSerialPort::NoError) << int(KVPortAccess::NoProblem);
    QTest::newRow("node gone before the open") << false << int(QSerialPort::PermissionError) << int(KVPortAccess::Vanished);
    QTest::newRow("driver: no such device") << true << int(QSerialPort::DeviceNotFoundError) << int(KVPortAccess::Vanished);
    QTest::newRow("refused though this user may open it") << true << int(QSerialPort::PermissionError)
                                                          << int(KVPortAccess::Busy);
    QTest::newRow("not a terminal") << true << int(QSerialPort::UnknownError) << int(KVPortAccess::OtherFailure);
}

void TestKVPortAccess::causeFollowsTheDriversWord()
{
    QFETCH(bool, nodeExists);
    QFETCH(int, error);
    QFETCH(int, cause);
    const QString strPath = m_home.path() + QStringLiteral("/node");
    QFile::remove(strPath);
    if (nodeExists) {
        QFile node(strPath);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    QCOMPARE(int(KVPortAccess::causeOf(strPath, QSerialPort::SerialPortError(error))), cause);
}

void TestKVPortAccess::busyPortIsReportedOnceNamingItsHolder()
{
    SimulatorProcess sim({QStringLiteral("--state"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    PortHolder holder;
    QVERIFY(holder.hold(sim.linkPath()));

    QMutex mutex; ///< guards reported
    QList<stReported> reported;
    std::atomic<int> iDetected{0};
    g_iScans = 0;
    // Stopped, joined and the trace handed back on every way out, a failed check included.
    const QtMessageHandler previous = qInstallMessageHandler(countScans);
    auto stopThread = [previous](KVSerialCommunicationThread *pThread) {
        pThread->setRunning(false);
        pThread->wait();
        delete pThread;
        qInstallMessageHandler(previous);
    };
    std::unique_ptr<KVSerialCommunicationThread, decltype(stopThread)> thread(new KVSerialCommunicationThread, stopThread);
    KVSerialCommunicationThread *pThread = thread.get();
    connect(pThread, &KVSerialCommunicationThread::portUnavailable, pThread,
            [&](int iCause, QString strShort, QString strDetail) {
                QMutexLocker locker(&mutex);
                reported << stReported{iCause, strShort, strDetail};
            }, Qt::DirectConnection);
    connect(pThread, &KVSerialCommunicationThread::deviceDetected, pThread, [&iDetected] { ++iDetected; },
            Qt::DirectConnection);
    pThread->start();

    // Three polls find the held port; one report says why.
    QTRY_VERIFY_WITH_TIMEOUT(g_iScans.load() >= 3, 30000);
    {
        QMutexLocker locker(&mutex);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().iCause, int(KVPortAccess::Busy));
        QCOMPARE(reported.first().strShort, QStringLiteral("KV740 port in use"));
        QVERIFY2(reported.first().strDetail.contains(QStringLiteral("another program holds it: ")),
                 qPrintable(reported.first().strDetail));
        QVERIFY2(reported.first().strDetail.contains(QStringLiteral("(pid %1)").arg(holder.pid())),
                 qPrintable(reported.first().strDetail));
    }
    QCOMPARE(iDetected.load(), 0);

    const auto reportCount = [&] {
        QMutexLocker locker(&mutex);
        return reported.size();
    };
    // The port goes away: the reason goes with it. Back, still held: told once more.
    QVERIFY(QFile::remove(sim.linkPath()));
    QTRY_COMPARE_WITH_TIMEOUT(reportCount(), 2, 15000);
    QVERIFY(QFile::link(sim.ptyPath(), sim.linkPath()));
    QTRY_COMPARE_WITH_TIMEOUT(reportCount(), 3, 15000);
    {
        QMutexLocker locker(&mutex);
        QCOMPARE(reported.at(1).iCause, int(KVPortAccess::NoProblem));
        QVERIFY(reported.at(1).strShort.isEmpty() && reported.at(1).strDetail.isEmpty());
        QCOMPARE(reported.at(2).iCause, int(KVPortAccess::Busy));
    }

    // Let go: the next poll opens it, with nothing more to report.
    QVERIFY(holder.release());
    QTRY_COMPARE_WITH_TIMEOUT(iDetected.load(), 1, 15000);
    QCOMPARE(reportCount(), 3);
    thread.reset();
    QVERIFY(sim.stop());
}

void TestKVPortAccess::kv740ctlEndsWithTheReason_data()
{
    QTest::addColumn<bool>("forbidden"); ///< the user may not open the port; else another program holds it
    QTest::newRow("port held by another program") << false;
    QTest::newRow("permission denied") << true;
}

void TestKVPortAccess::kv740ctlEndsWithTheReason()
{
    QFETCH(bool, forbidden);
    SimulatorProcess sim({QStringLiteral("--state"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_home.path());
    QStringList arguments{QStringLiteral("--port"), sim.linkPath(), QStringLiteral("info")};
    PortHolder holder;
    QStringList expected;
    struct stat node;
    QCOMPARE(::stat(QFile::encodeName(sim.ptyPath()).constData(), &node), 0);

    if (!forbidden) {
        QVERIFY(holder.hold(sim.linkPath()));
        expected << QStringLiteral("another program holds it: ") << QStringLiteral("(pid %1)").arg(holder.pid());
    } else if (geteuid() != 0) {
        // Our own pseudo-terminal, with every permission taken away.
        QCOMPARE(::chmod(QFile::encodeName(sim.ptyPath()).constData(), 0), 0);
        expected << QStringLiteral("permission denied") << KVPortAccess::udevRuleName();
    } else {
        // Root may open anything: kv740ctl runs as nobody, on the pty itself (the link
        // lies in the simulator's private folder), which now belongs, like a USB serial
        // port, to the owner and the group "dialout".
        const QString strSetpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (strSetpriv.isEmpty())
            QSKIP("running as root without setpriv (util-linux): cannot run kv740ctl as a user without rights");
        const group *pGroup = getgrnam("dialout");
        if (!pGroup)
            QSKIP("no group dialout on this system");
        QCOMPARE(::chown(QFile::encodeName(sim.ptyPath()).constData(), uid_t(-1), pGroup->gr_gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(sim.ptyPath()).constData(), 0660), 0);
        ctl.setProgram(strSetpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), CtlProcess::program()});
        arguments = QStringList{QStringLiteral("--port"), sim.ptyPath(), QStringLiteral("info")};
        expected << QStringLiteral("permission denied") << KVPortAccess::udevRuleName()
                 << QStringLiteral("join the group \"%1\"").arg(QString::fromLocal8Bit(pGroup->gr_name));
    }

    const CtlProcess::stResult result = ctl.run(arguments);
    if (forbidden) {
        ::chmod(QFile::encodeName(sim.ptyPath()).constData(), node.st_mode & 07777);
        if (geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(sim.ptyPath()).constData(), uid_t(-1), node.st_gid), 0);
    }
    QCOMPARE(result.iExitCode, 1);
    QCOMPARE(result.errorLines.size(), 1);
    for (const QString &strPart : expected)
        QVERIFY2(result.errorText().contains(strPart), qPrintable(result.strErr));
    if (!forbidden)
        QVERIFY(holder.release());
    QVERIFY(sim.stop());
}

int main(int argc, char *argv[])
{
    if (PortHolder::isHolderCall(argc, argv))
        return PortHolder::holdPort(argc, argv);
    QCoreApplication app(argc, argv);
    TestKVPortAccess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvportaccess.moc"
