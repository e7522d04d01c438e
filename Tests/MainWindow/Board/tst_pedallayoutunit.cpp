// The board on the real serial thread and kv740-sim over a pty: a knob turned with the
// mouse reaches the unit, and a knob turned on the unit moves the control without being
// sent back. Requests are counted where they leave the session for the message channel.
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "pedallayout.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"
#include "simulatorprocess.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the move event by hand so it reports the left button as held, as a real drag does after
// the mousePress, and delivers it straight to the widget.
void dragTo(QWidget *pWidget, const QPoint &position)
{
    QMouseEvent move(QEvent::MouseMove, position, pWidget->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pWidget, &move);
}

} // namespace

class TestPedalLayoutUnit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void knobDraggedForASecondReachesTheUnitOncePerTick();
    void knobTurnedOnTheUnitMovesWithoutEcho();
    void keyboardReachesPedalsAndKnobsAndTheUnit();

private:
    // "sp" requests the session sent for strPath, in order, with their values.
    QList<int> sentValues(const QString &strPath);
    KVFilmStripKnob *knob(QString *pstrPath);
    QString unitPreset();

    // initTestCase points HOME at this directory, so anything the application writes under HOME
    // lands here and is removed with the directory.
    QTemporaryDir m_home;
    // Started in initTestCase and stopped in cleanupTestCase, which also fails if the simulator
    // recorded any violation during the run.
    SimulatorProcess m_sim{QStringList{QStringLiteral("--baud"), QStringLiteral("0")}};
    KVSerialCommunicationThread *m_pThread = nullptr;
    KVCommunicationManager *m_pManager = nullptr;
    KVDeviceHandshake *m_pHandshake = nullptr;
    PedalLayout *m_pBoard = nullptr;
    QMutex m_sentMutex; ///< guards m_sent, appended wherever the session sends from
    // Every message handed to the request sender since initTestCase, in send order; it is never
    // cleared, so tests compare counts before and after an action.
    QList<Json::Value> m_sent;
};

// The order matters: HOME is set before anything reads it, resources, display tables and the pedal
// catalogue are loaded before the board is built, and the simulator runs before the serial thread
// is started and waited on.
void TestPedalLayoutUnit::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));

    m_pManager = KVCommunicationManager::instance();
    // Records a copy of each outgoing request under the mutex, then forwards it to MessageChannel
    // unchanged, so the tests count exactly what leaves the session.
    m_pManager->setRequestSender([this](Json::Value &message, void *context, RequestCallback callback, float timeout) {
        {
            QMutexLocker locker(&m_sentMutex);
            m_sent.append(message);
        }
        MessageChannel::instance()->sendRequest(message, context, callback, timeout);
    });
    m_pThread = new KVSerialCommunicationThread();
    m_pThread->setRunning(true);
    m_pThread->start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
    m_pHandshake = new KVDeviceHandshake(m_pManager);
    // The spy exists before onDeviceDetected runs, so a subscribed signal emitted during that call
    // is not missed.
    QSignalSpy subscribed(m_pHandshake, &KVDeviceHandshake::subscribed);
    m_pHandshake->onDeviceDetected();
    QTRY_VERIFY_WITH_TIMEOUT(subscribed.count() > 0, 30000);

    m_pBoard = new PedalLayout(m_pManager);
    m_pBoard->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pBoard));
    // The board fills only after the preset reply arrives; the second wait keeps setup requests
    // from still being in flight when the first test starts.
    m_pManager->requestLastPreset();
    QTRY_VERIFY_WITH_TIMEOUT(m_pBoard->chainSize() > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 30000);
}

// Teardown runs in reverse: the board goes first, the unsubscribe is issued while the thread still
// runs and given 300 ms to go out, then the thread is stopped and joined before it is deleted. The
// m_pThread check covers an initTestCase that failed early.
void TestPedalLayoutUnit::cleanupTestCase()
{
    delete m_pBoard;
    if (m_pThread) {
        m_pManager->unsubscribe();
        QTest::qWait(300);
        m_pThread->setRunning(false);
        m_pThread->wait();
        delete m_pThread;
    }
    delete m_pHandshake;
    QVERIFY(m_sim.stop());
    QCOMPARE(m_sim.violations(), 0);
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

// Assumes the layout [command, ?, path, value]: with strPath "a/b", the message ["sp", 0, "a/b",
// 42] adds 42, while a "gp" message or another path adds nothing.
QList<int> TestPedalLayoutUnit::sentValues(const QString &strPath)
{
    QMutexLocker locker(&m_sentMutex);
    QList<int> values;
    for (const Json::Value &message : m_sent) {
        if (message[0].asString() == "sp" && message[2].asString() == strPath.toStdString())
            values << message[3].asInt();
    }
    return values;
}

KVFilmStripKnob *TestPedalLayoutUnit::knob(QString *pstrPath)
{
    // The first knob with a range of at least 50 steps on the loaded preset's board.
    for (int i = 0; i < m_pBoard->list()->count(); ++i) {
        PedalWidget *pPedal = m_pBoard->list()->pedalAt(i);
        for (KVFilmStripKnob *pKnob : pPedal->findChildren<KVFilmStripKnob *>()) {
            // The maximum is also capped at 200. pstrPath is written only on a match; with no
            // match the caller's string is left as it was and nullptr is returned.
            if (pKnob->maximum() >= 50 && pKnob->maximum() <= 200) {
                *pstrPath = pKnob->path();
                return pKnob;
            }
        }
    }
    return nullptr;
}

// The simulator's reply to its "preset" control command, a text that the tests search for
// "name":value pairs.
QString TestPedalLayoutUnit::unitPreset()
{
    return m_sim.control(QStringLiteral("preset"));
}

void TestPedalLayoutUnit::knobDraggedForASecondReachesTheUnitOncePerTick()
{
    QString strPath;
    KVFilmStripKnob *pKnob = knob(&strPath);
    QVERIFY(pKnob);
    QVERIFY(!strPath.isEmpty());
    // Starting at half range leaves room for the upward drag to raise the value.
    pKnob->setValueFromDevice(pKnob->maximum() / 2);
    const QPoint centre = pKnob->rect().center();
    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(pKnob, Qt::LeftButton, Qt::NoModifier, centre);
    // Fifty 1-pixel upward steps 20 ms apart, about one second of dragging, which is far more
    // steps than scheduler ticks.
    for (int i = 1; i <= 50; ++i) {
        dragTo(pKnob, centre - QPoint(0, i));
        QTest::qWait(20);
    }
    QTest::mouseRelease(pKnob, Qt::LeftButton, Qt::NoModifier, centre - QPoint(0, 50));
    const int iLast = pKnob->value();
    QVERIFY(iLast > pKnob->maximum() / 2);
    // The last recorded send must carry the value left at release, so the final position is
    // flushed even when it falls between ticks.
    QTRY_VERIFY_WITH_TIMEOUT(!sentValues(strPath).isEmpty() && sentValues(strPath).last() == iLast, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    const qint64 iElapsed = clock.elapsed();
    // At most one per 500 ms tick, however many drag steps there were.
    const QList<int> values = sentValues(strPath);
    // One send per started 500 ms tick: for example, 1200 ms elapsed allows at most 1200/500 + 1 =
    // 3 sends.
    QVERIFY2(values.size() <= iElapsed / 500 + 1, qPrintable(QStringLiteral("%1 sp in %2 ms").arg(values.size()).arg(iElapsed)));
    QVERIFY(values.size() < 50);
    // The needle is the last path segment in quotes followed by the value; for example, path
    // "p/q/R" at 70 gives "R":70.
    const QString strNeedle = QStringLiteral("\"%1\":%2").arg(strPath.section(QLatin1Char('/'), -1)).arg(iLast);
    QTRY_VERIFY_WITH_TIMEOUT(unitPreset().contains(strNeedle), 10000);
}

void TestPedalLayoutUnit::knobTurnedOnTheUnitMovesWithoutEcho()
{
    QString strPath;
    KVFilmStripKnob *pKnob = knob(&strPath);
    QVERIFY(pKnob);
    // Picks 8 when the knob already shows 7 and 7 otherwise, so the unit always makes a real
    // change that the control has to display.
    const int iValue = pKnob->value() == 7 ? 8 : 7;
    const int iSentBefore = sentValues(strPath).size();
    QCOMPARE(m_sim.control(QStringLiteral("knob %1 %2").arg(strPath).arg(iValue)), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pKnob->value(), iValue, 10000);
    QTest::qWait(3 * 500); // three scheduler ticks
    // No new request for this path after several ticks means that a value arriving from the unit
    // is not queued to be sent back.
    QCOMPARE(sentValues(strPath).size(), iSentBefore);
}

void TestPedalLayoutUnit::keyboardReachesPedalsAndKnobsAndTheUnit()
{
    QString strPath;
    KVFilmStripKnob *pKnob = knob(&strPath);
    QVERIFY(pKnob);
    // The knob's direct parent must be the PedalWidget, or the test stops here.
    auto *pPedal = qobject_cast<PedalWidget *>(pKnob->parentWidget());
    QVERIFY(pPedal);
    m_pBoard->activateWindow();
    // The snapshot is taken before the knob has focus, so the comparison below detects the focus
    // marking.
    const QImage unmarked = pKnob->grab().toImage();

    // Tab walks the chain: the pedal first, then its controls, until the knob.
    m_pBoard->setFocus();
    QList<QWidget *> visited;
    // Up to 200 Tab presses, each sent to whatever holds focus (or to the board when nothing
    // does), recording each stop until the knob is reached.
    for (int i = 0; i < 200 && QApplication::focusWidget() != pKnob; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_pBoard, Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(QApplication::focusWidget(), pKnob);
    QVERIFY(visited.contains(pPedal));
    QVERIFY(visited.indexOf(pPedal) < visited.indexOf(pKnob));
    // The focused knob is marked; the artwork is otherwise drawn as before.
    QVERIFY(pKnob->grab().toImage() != unmarked);

    // Arrow keys and Page Up/Down move it by single steps, and the unit follows.
    pKnob->setValueFromDevice(pKnob->maximum() / 2);
    const int iStart = pKnob->value();
    // Up, Up, Right and PageUp each add 1 and Down subtracts 1, a net +3; for example, a start of
    // 50 ends at 53.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_Down})
        QTest::keyClick(pKnob, key);
    const int iLast = iStart + 3;
    QCOMPARE(pKnob->value(), iLast);
    QTRY_VERIFY_WITH_TIMEOUT(!sentValues(strPath).isEmpty() && sentValues(strPath).last() == iLast, 10000);
    const QString strNeedle = QStringLiteral("\"%1\":%2").arg(strPath.section(QLatin1Char('/'), -1)).arg(iLast);
    QTRY_VERIFY_WITH_TIMEOUT(unitPreset().contains(strNeedle), 10000);

    // Space on the pedal is its foot switch.
    QWidget *pFootSwitch = pPedal->control(QStringLiteral("ENABLE"));
    QVERIFY(pFootSwitch);
    const int iEnable = pPedal->parameterValue(QStringLiteral("ENABLE"));
    // Built the same way as the knob paths, so that sentValues can match the foot switch's writes.
    const QString strEnablePath = pPedal->pedal()->slotPath + QStringLiteral("/ENABLE");
    pPedal->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(pPedal, Qt::Key_Space);
    // Space flips the value between 0 and 1, so 1 - iEnable is the value expected after the press.
    QCOMPARE(pPedal->parameterValue(QStringLiteral("ENABLE")), 1 - iEnable);
    QTRY_VERIFY_WITH_TIMEOUT(!sentValues(strEnablePath).isEmpty() && sentValues(strEnablePath).last() == 1 - iEnable,
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
}

QTEST_MAIN(TestPedalLayoutUnit)
#include "tst_pedallayoutunit.moc"
