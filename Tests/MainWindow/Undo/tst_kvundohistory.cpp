// The editor's undo history against kv740-sim over a pty: a knob dragged on the board is
// one step named in the title bar's tool tips; Ctrl+Z puts the knob and the unit back,
// Ctrl+Shift+Z forward again; another preset on the unit and the unit going away empty
// the history.
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "boardprobe.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "kvtitlewidget.h"
#include "kvundohistory.h"
#include "pedallayout.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"
#include "simulatorprocess.h"

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

// Qt Test runs these slots in the order they are declared, and they all share one simulator, one
// serial thread and one window. Later tests therefore start from whatever board, history and queue
// the earlier ones left behind.
class TestKVUndoHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dragThenCtrlZPutsKnobAndUnitBack();
    void refusedUndoReadsThePresetAgain();
    void refusedEditDropsOnlyItsOwnStep();
    void anotherPresetOnTheUnitEmptiesTheHistory();
    void unitGoneEmptiesTheHistory();

private:
    KVFilmStripKnob *knob(const QString &strPath = QString()) const;
    int unitValue(const QString &strPath);

    // Points HOME at a fresh temporary directory for the whole run (see initTestCase), so anything
    // the editor writes under the home directory lands there and is removed with the fixture.
    QTemporaryDir m_home;
    // Started in initTestCase and stopped in cleanupTestCase. Stopping it also requires its
    // violations() count to be zero.
    SimulatorProcess m_sim{QStringList{QStringLiteral("--baud"), QStringLiteral("0")}};
    KVSerialCommunicationThread *m_pThread = nullptr;
    KVCommunicationManager *m_pManager = nullptr;
    KVDeviceHandshake *m_pHandshake = nullptr;
    QMainWindow *m_pWindow = nullptr;
    PedalLayout *m_pBoard = nullptr;
    KVTitleWidget *m_pTitle = nullptr;
};

void TestKVUndoHistory::initTestCase()
{
    // Set before the resources, catalogue and serial thread are touched, so nothing reads the real
    // home first.
    qputenv("HOME", m_home.path().toLocal8Bit());
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));

    m_pManager = KVCommunicationManager::instance();
    m_pThread = new KVSerialCommunicationThread();
    // The running flag is raised before start() and lowered before wait() in cleanupTestCase.
    m_pThread->setRunning(true);
    m_pThread->start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
    m_pHandshake = new KVDeviceHandshake(m_pManager);
    // The spy exists before onDeviceDetected() is called, so a subscribed signal emitted during
    // that call is still counted.
    QSignalSpy subscribed(m_pHandshake, &KVDeviceHandshake::subscribed);
    m_pHandshake->onDeviceDetected();
    QTRY_VERIFY_WITH_TIMEOUT(subscribed.count() > 0, 30000);

    // The board and the title bar in one window, as the editor has them.
    m_pWindow = new QMainWindow;
    m_pBoard = new PedalLayout(m_pManager);
    m_pWindow->setCentralWidget(m_pBoard);
    m_pTitle = new KVTitleWidget(m_pWindow);
    m_pWindow->addDockWidget(Qt::TopDockWidgetArea, m_pTitle);
    // unitGoneEmptiesTheHistory relies on this connection to reach the title widget when the
    // simulator unplugs.
    connect(m_pThread, &KVSerialCommunicationThread::deviceRemoved, m_pTitle, &KVTitleWidget::onDeviceRemoved);
    m_pTitle->onDeviceDetected();
    m_pWindow->resize(1000, 600);
    m_pWindow->show();
    // The tests send Ctrl+Z to the board inside this window, so the window is made active and the
    // test waits until it is.
    QApplication::setActiveWindow(m_pWindow);
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    // Waits for a built chain with at least one suitable knob, then for an idle request queue, so
    // the first test starts with nothing in flight.
    m_pManager->requestLastPreset();
    QTRY_VERIFY_WITH_TIMEOUT(m_pBoard->chainSize() > 0 && knob(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 30000);
}

void TestKVUndoHistory::cleanupTestCase()
{
    // The window goes first, then the thread is stopped and joined before deletion, since
    // destroying a running QThread aborts.
    delete m_pWindow;
    if (m_pThread) {
        m_pThread->setRunning(false);
        m_pThread->wait();
        delete m_pThread;
    }
    delete m_pHandshake;
    QVERIFY(m_sim.stop());
    QCOMPARE(m_sim.violations(), 0);
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

// Returns nullptr when no pedal holds a match. Callers look knobs up again after an undo or redo
// because the board rebuilds its widgets.
KVFilmStripKnob *TestKVUndoHistory::knob(const QString &strPath) const
{
    // The knob of strPath, or the first with a range of 50 to 200 steps.
    for (int i = 0; i < m_pBoard->list()->count(); ++i) {
        PedalWidget *pPedal = m_pBoard->list()->pedalAt(i);
        if (!pPedal)
            continue;
        for (KVFilmStripKnob *pKnob : pPedal->findChildren<KVFilmStripKnob *>()) {
            // With an empty path, a knob with maximum 127 matches, while maxima of 10 or 1000 do
            // not; with a path, only an exact path() match counts.
            if (strPath.isEmpty() ? pKnob->maximum() >= 50 && pKnob->maximum() <= 200 : pKnob->path() == strPath)
                return pKnob;
        }
    }
    return nullptr;
}

// Asks the simulator for its preset as "ok " followed by JSON. Returns -1 if the answer is not ok,
// the JSON does not parse, or the value is not an int.
int TestKVUndoHistory::unitValue(const QString &strPath)
{
    const QString strAnswer = m_sim.control(QStringLiteral("preset"));
    Json::Value preset;
    if (!strAnswer.startsWith(QLatin1String("ok "))
        || !Json::Reader().parse(strAnswer.mid(3).toStdString(), preset, false))
        return -1;
    // strPath needs at least five '/' segments. For "preset/fxc/2/fx/gain" this reads
    // preset["fxc"]["2"]["fx"]["gain"].
    const QStringList parts = strPath.split(QLatin1Char('/')); // preset/fxc/N/fx/NAME
    const Json::Value &value = preset["fxc"][parts.at(2).toStdString()]["fx"][parts.at(4).toStdString()];
    return value.isInt() ? value.asInt() : -1;
}

void TestKVUndoHistory::dragThenCtrlZPutsKnobAndUnitBack()
{
    QUndoStack *pStack = m_pTitle->undoHistory()->stack();
    QCOMPARE(pStack->count(), 0);
    QVERIFY(!m_pTitle->undoButton()->isEnabled());
    QCOMPARE(m_pTitle->undoButton()->toolTip(), QStringLiteral("Nothing to undo"));

    KVFilmStripKnob *pKnob = knob();
    QVERIFY(pKnob);
    const QString strPath = pKnob->path();
    // The knob and the unit are both set to a quarter of the range (maximum 127 gives 31, by
    // integer division). The stack is then cleared so this setup is not counted as a step.
    pKnob->setValueFromDevice(pKnob->maximum() / 4);
    m_pManager->onSliderValueChanged(pKnob->maximum() / 4, strPath);
    pStack->clear();
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strPath), pKnob->maximum() / 4, 10000);
    const int iBefore = pKnob->value();

    dragKnobUp(pKnob, 30);
    const int iAfter = pKnob->value();
    QVERIFY(iAfter > iBefore);
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strPath), iAfter, 10000);
    // Thirty moves of one drag are one step, named in the catalogue's words.
    QCOMPARE(pStack->count(), 1);
    // Builds the expected step name. The slot is the third segment and the parameter the last, so
    // "preset/fxc/2/fx/gain" gives slot 2 and "gain".
    const KVDeviceData data = m_pManager->deviceDataSnapshot();
    const QSharedPointer<stAmpPedalData> pPedal = data.componentAtSlot(strPath.section(QLatin1Char('/'), 2, 2).toInt());
    QVERIFY(pPedal);
    const QString strParameter = strPath.section(QLatin1Char('/'), -1);
    const QString strStep = KVParameterDisplay::parameterLabel(pPedal->effectType, strParameter, pPedal->address)
                          + QStringLiteral(" on ") + pPedal->displayName;
    QCOMPARE(m_pTitle->undoButton()->toolTip(), QStringLiteral("Undo ") + strStep);
    QVERIFY(m_pTitle->undoButton()->isEnabled());
    QVERIFY(!m_pTitle->redoButton()->isEnabled());
    if (const QString strDir = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR")); !strDir.isEmpty())
        m_pTitle->grab().save(strDir + QStringLiteral("/titlebar-undo.png"));

    // Ctrl+Z: the board redraws from the session, so the knob is looked up again.
    QTest::keyClick(m_pBoard, Qt::Key_Z, Qt::ControlModifier);
    // Both must hold: the unit's value and the rebuilt knob's value are back at iBefore.
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strPath), iBefore, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(knob(strPath) && knob(strPath)->value() == iBefore, 10000);
    QCOMPARE(m_pTitle->redoButton()->toolTip(), QStringLiteral("Redo ") + strStep);
    QVERIFY(m_pTitle->redoButton()->isEnabled());

    QTest::keyClick(m_pBoard, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strPath), iAfter, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(knob(strPath) && knob(strPath)->value() == iAfter, 10000);

    // A second drag of the same knob is a step of its own; the button undoes it.
    dragKnobUp(knob(strPath), 10);
    const int iThird = knob(strPath)->value();
    QCOMPARE(pStack->count(), 2);
    QTest::mouseClick(m_pTitle->undoButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strPath), iAfter, 10000);
    // Without a real change from the second drag, the iAfter check above would prove nothing.
    QVERIFY(iThird != iAfter);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
}

void TestKVUndoHistory::refusedUndoReadsThePresetAgain()
{
    KVFilmStripKnob *pKnob = knob();
    QVERIFY(pKnob);
    // Kept now: the board builds its knobs anew when the undo has reached the unit.
    const QString strPath = pKnob->path();
    dragKnobUp(pKnob, 5);
    QUndoStack *pStack = m_pTitle->undoHistory()->stack();
    QVERIFY(pStack->count() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    QTest::keyClick(m_pBoard, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    // The unit's refusal as the session reports it: the screen shows the unit again.
    QSignalSpy reloaded(m_pManager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    // Emitted by hand with the manager's signal. The history must already be empty right after the
    // emit returns.
    emit m_pManager->requestRefused(strPath, QStringLiteral("[\"nack\",9,3]"));
    QCOMPARE(pStack->count(), 0);
    // If refreshUI was emitted during the emit above, the spy is already filled and wait() would
    // time out, hence the second test.
    QVERIFY(reloaded.wait(10000) || !reloaded.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
}

// Two knobs turned, the unit refuses the second: its step goes, the first stays and still
// undoes on the unit.
void TestKVUndoHistory::refusedEditDropsOnlyItsOwnStep()
{
    // The previous test's undo may still be rebuilding the board. Clearing the history makes the
    // count below start from zero.
    QTRY_VERIFY_WITH_TIMEOUT(knob(), 10000);
    m_pTitle->undoHistory()->clear();
    KVFilmStripKnob *pFirst = knob();
    QVERIFY(pFirst);
    const QString strFirst = pFirst->path();
    const int iBefore = unitValue(strFirst);
    dragKnobUp(pFirst, 5);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    QUndoStack *pStack = m_pTitle->undoHistory()->stack();
    QCOMPARE(pStack->count(), 1);
    const QString strFirstStep = pStack->undoText();

    KVFilmStripKnob *pSecond = nullptr;
    // Keeps the last visible knob that differs from the first and has a maximum of at least 50; no
    // upper bound applies here.
    for (KVFilmStripKnob *pKnob : m_pBoard->findChildren<KVFilmStripKnob *>()) {
        if (pKnob->path() != strFirst && pKnob->maximum() >= 50 && pKnob->isVisible())
            pSecond = pKnob;
    }
    if (!pSecond)
        QSKIP("the loaded preset has one knob only");
    // The fault is cleared as soon as the one refusal is seen, so the undo below and the later
    // tests reach the unit normally.
    QCOMPARE(m_sim.control(QStringLiteral("fault nack:sp")), QStringLiteral("ok"));
    QSignalSpy refused(m_pManager, &KVCommunicationManager::changeRefused);
    dragKnobUp(pSecond, 5);
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 10000);
    QCOMPARE(m_sim.control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    // The refused edit's step is gone, and the first edit's step is still on top under the same
    // name.
    QCOMPARE(pStack->count(), 1);
    QCOMPARE(pStack->undoText(), strFirstStep);

    QTest::keyClick(m_pBoard, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(strFirst), iBefore, 10000);
}

void TestKVUndoHistory::anotherPresetOnTheUnitEmptiesTheHistory()
{
    KVFilmStripKnob *pKnob = knob();
    QVERIFY(pKnob);
    dragKnobUp(pKnob, 5);
    QUndoStack *pStack = m_pTitle->undoHistory()->stack();
    QVERIFY(pStack->count() > 0);
    // The recall is made on the simulator, not through the editor, so the history empties only
    // from what the unit reports.
    QCOMPARE(m_sim.control(QStringLiteral("recall user 3")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pStack->count(), 0, 10000);
    QVERIFY(!m_pTitle->undoButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), 10000);
}

// Runs last in declaration order, so no later test needs the unit after it is unplugged.
void TestKVUndoHistory::unitGoneEmptiesTheHistory()
{
    QTRY_VERIFY_WITH_TIMEOUT(knob(), 10000);
    dragKnobUp(knob(), 5);
    QUndoStack *pStack = m_pTitle->undoHistory()->stack();
    QVERIFY(pStack->count() > 0);
    QCOMPARE(m_sim.control(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pStack->count(), 0, 10000);
    QVERIFY(!m_pTitle->undoButton()->isEnabled());
    QVERIFY(!m_pTitle->undoHistory()->undoAction()->isEnabled());
}

QTEST_MAIN(TestKVUndoHistory)
#include "tst_kvundohistory.moc"
