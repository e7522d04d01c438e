// The editor with no unit, as a user works on a train: a preset file opened with Ctrl+O,
// a knob turned and a pedal moved on the board, the move undone, the file saved over;
// a cached preset opened from the library panel; and kv740-sim plugged in later, offered
// the changed preset and sent it only once the user says so.
#include "boardprobe.h"
#include "dragplayer.h"
#include "editortestfixture.h"
#include "kvchangesbutton.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvfilmstripknob.h"
#include "kvmainwindow.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvpresetfile.h"
#include "kvpresetopener.h"
#include "kvpromptdialog.h"
#include "kvpresetwidget.h"
#include "kvtitlewidget.h"
#include "kvtoolbar.h"
#include "kvwidgetforallpresets.h"
#include "messagechannel.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

class TestKVOfflineEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fileEditedOnTheBoardAndSavedOver();
    void cachedPresetOpensFromTheDatabase();
    void fileDroppedOnTheWindowOpens();
    void arrivingUnitGetsThePresetOnlyWhenAsked();

private:
    /// A knob of the pedal in iRow with room to turn up.
    KVFilmStripKnob *knobOf(int iRow) const;
    void dragPedal(int iFrom, int iOnto);
    QStringList sent();
    /// Ctrl+O as the user presses it, in the window that has the keyboard.
    void openWithKeyboard();

    std::unique_ptr<ShellTestHome> m_pHome;
    std::unique_ptr<SimulatorProcess> m_pSim;
    KVMainWindow *m_pWindow = nullptr;
    KVCommunicationManager *m_pSession = nullptr;
    QString m_strFile;
    QString m_strSavePath;
    QMutex m_sentMutex;
    QStringList m_sent;
};

void TestKVOfflineEditing::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    // The unit's port is named, but nothing is there until the last test plugs it in.
    m_pSim = std::make_unique<SimulatorProcess>();
    qputenv("KV740_PORT", m_pSim->linkPath().toLocal8Bit());

    m_pSession = KVCommunicationManager::instance();
    m_pSession->setRequestSender([this](Json::Value &message, void *context, RequestCallback callback, float timeout) {
        {
            QMutexLocker locker(&m_sentMutex);
            m_sent.append(QString::fromStdString(Json::FastWriter().write(message)).trimmed());
        }
        MessageChannel::instance()->sendRequest(message, context, callback, timeout);
    });

    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    QVERIFY(m_pWindow->initialize());
    QFile styleSheet(QStringLiteral(":/skin/KV740App.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    m_pWindow->finishSplashTimer();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));

    m_strFile = m_pHome->path() + QStringLiteral("/Lead.kv740p");
    QVERIFY(KVPresetFile::write(m_strFile, EditorTestFixture::preset(QStringLiteral("Lead"),
                                                                     {"CLAS WAH", "SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    KVFileChooser::setChooser([this](KVFileChooser::Kind eKind, const QString &, const QString &, const QString &) {
        return eKind == KVFileChooser::Open ? m_strFile : m_strSavePath;
    });
}

void TestKVOfflineEditing::cleanupTestCase()
{
    KVFileChooser::setChooser({});
    PedalLayout::setDragRunner(nullptr);
    // The sent preset is an unstored edit on the unit now: closing asks, and is told no.
    BoxAnswerer no(QStringLiteral("No"), {}, QStringLiteral("KVClosePrompt"));
    m_pWindow->close();
    delete m_pWindow;
    if (m_pSim->isRunning()) {
        QVERIFY(m_pSim->stop());
        QCOMPARE(m_pSim->violations(), 0);
    }
}

KVFilmStripKnob *TestKVOfflineEditing::knobOf(int iRow) const
{
    PedalWidget *pPedal = PedalLayout::instance()->list()->pedalAt(iRow);
    if (!pPedal)
        return nullptr;
    for (KVFilmStripKnob *pKnob : pPedal->findChildren<KVFilmStripKnob *>()) {
        if (pKnob->maximum() >= 50 && pKnob->value() < pKnob->maximum() - 20)
            return pKnob;
    }
    return nullptr;
}

void TestKVOfflineEditing::dragPedal(int iFrom, int iOnto)
{
    PedalsListWidget *pList = PedalLayout::instance()->list();
    auto point = [this, pList](int iRow) {
        // On the name plate, clear of the knobs and the foot switch.
        return pList->viewport()->mapTo(m_pWindow, pList->visualItemRect(pList->item(iRow)).center() + QPoint(0, 40));
    };
    const QPoint from = point(iFrom);
    DragPlayer player(m_pWindow, {point(iOnto)});
    PedalLayout::setDragRunner([&player](QDrag *pDrag) { return player.play(pDrag); });
    QWindow *pWindow = m_pWindow->windowHandle();
    QTest::mousePress(pWindow, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(pWindow, from + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseRelease(pWindow, Qt::LeftButton, Qt::NoModifier, point(iOnto));
    PedalLayout::setDragRunner(nullptr);
}

void TestKVOfflineEditing::openWithKeyboard()
{
    m_pWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_pWindow, Qt::Key_O,
                    Qt::ControlModifier);
}

QStringList TestKVOfflineEditing::sent()
{
    QMutexLocker locker(&m_sentMutex);
    return m_sent;
}

void TestKVOfflineEditing::fileEditedOnTheBoardAndSavedOver()
{
    KVTitleWidget *pTitle = m_pWindow->titleWidget();
    openWithKeyboard();
    QTRY_VERIFY(m_pSession->isOffline());
    QCOMPARE(pTitle->titleText(), QStringLiteral("Lead.kv740p \u00b7 no unit connected"));
    QVERIFY(m_pWindow->windowTitle().startsWith(QStringLiteral("Lead.kv740p")));
    QTRY_COMPARE(boardChain(), QStringList({"CLAS WAH", "SMOOTHOD", "DIGITAL"}));
    const Json::Value opened = m_pSession->buildPresetObject();

    // A knob of the overdrive: one step, the model changed, the title marked.
    KVFilmStripKnob *pKnob = knobOf(1);
    QVERIFY(pKnob);
    const QString strPath = pKnob->path();
    const int iBefore = pKnob->value();
    dragKnobUp(pKnob, 20);
    const int iAfter = pKnob->value();
    QVERIFY(iAfter > iBefore);
    QTRY_VERIFY(m_pSession->isPresetDirty());
    QCOMPARE(pTitle->titleText(), QStringLiteral("Lead.kv740p* \u00b7 no unit connected"));
    QVERIFY(pTitle->changesButton()->isEnabled());
    QCOMPARE(pTitle->changesButton()->differences().size(), 1);

    // The wah onto the overdrive's place, then undone with the title bar's button.
    dragPedal(0, 1);
    QTRY_COMPARE(boardChain(), QStringList({"SMOOTHOD", "CLAS WAH", "DIGITAL"}));
    QVERIFY(pTitle->undoButton()->isEnabled());
    QTest::mouseClick(pTitle->undoButton(), Qt::LeftButton);
    QTRY_COMPARE(boardChain(), QStringList({"CLAS WAH", "SMOOTHOD", "DIGITAL"}));

    // Saved over the file it came from, after the question.
    m_strSavePath = m_strFile;
    QString strQuestion;
    BoxAnswerer replace(QStringLiteral("Yes"), [&strQuestion](QDialog *pDialog) {
        if (auto *pPrompt = qobject_cast<KVPromptDialog *>(pDialog))
            strQuestion = pPrompt->text();
    });
    QTest::mouseClick(pTitle->saveToFileButton(), Qt::LeftButton);
    QVERIFY(replace.answered());
    QVERIFY2(strQuestion.contains(QLatin1String("Lead.kv740p")), qPrintable(strQuestion));
    Json::Value expected = opened;
    const QStringList parts = strPath.split(QLatin1Char('/')); // preset/fxc/N/fx/NAME
    expected["fxc"][parts.at(2).toStdString()]["fx"][parts.at(4).toStdString()] = iAfter;
    Json::Value saved;
    QCOMPARE(KVPresetFile::readPreset(m_strFile, saved), KVPresetFile::Read);
    QVERIFY2(saved == expected, Json::StyledWriter().write(saved).c_str());
    // The file holds the edits now: nothing is left to lose, the steps stay.
    QVERIFY(!m_pSession->isPresetDirty());
    QCOMPARE(pTitle->titleText(), QStringLiteral("Lead.kv740p \u00b7 no unit connected"));
    QVERIFY(pTitle->undoButton()->isEnabled());
    // No unit, nothing on the wire.
    QVERIFY2(sent().isEmpty(), qPrintable(sent().join(' ')));

    if (const QString strDir = qEnvironmentVariable("KV_SCREENSHOT_DIR"); !strDir.isEmpty()) {
        m_pWindow->grab().save(strDir + QStringLiteral("/offline-file.png"));
        QMenu *pMenu = m_pWindow->toolbar()->fileMenu();
        pMenu->popup(m_pWindow->mapToGlobal(QPoint(860, 30)));
        QVERIFY(QTest::qWaitForWindowExposed(pMenu));
        pMenu->grab().save(strDir + QStringLiteral("/offline-file-menu.png"));
        pMenu->hide();
    }
}

void TestKVOfflineEditing::cachedPresetOpensFromTheDatabase()
{
    // A factory preset cached whole, and a user preset cached by name only.
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    const Json::Value cached = EditorTestFixture::preset(QStringLiteral("Clean Room"), {"CRYSTAL", "ROOM"});
    QVERIFY(pDatabase->insertPreset(QStringLiteral("Clean Room"), QString::fromStdString(Json::FastWriter().write(cached)),
                                    PresetTypeFactory, 0, 70, 4));
    QVERIFY(pDatabase->insertUserPresetNameInDB(QStringLiteral("Name Only"), 1));
    KVMyTonesWidget *pLibrary = m_pWindow->myTonesDock()->myTonesWidget();
    pLibrary->refreshPresets(PresetTypeFactory);
    pLibrary->refreshPresets(PresetTypeUser);
    QVERIFY(pLibrary->cachedNote()->isVisible());

    // Leaving the file, changed again, asks first; Cancel keeps it.
    dragKnobUp(knobOf(1), 10);
    QTRY_VERIFY(m_pSession->isPresetDirty());
    pLibrary->tabWidget()->setCurrentWidget(pLibrary->factoryView());
    KVPresetWidget *pRow = pLibrary->factoryView()->presetWidget(4);
    QVERIFY(pRow);
    {
        BoxAnswerer cancel(QStringLiteral("Cancel"), {}, QStringLiteral("KVOfflineChangesBox"));
        QTest::mouseClick(pRow, Qt::LeftButton);
        QVERIFY(cancel.answered());
    }
    QCOMPARE(m_pSession->offlineSource(), QStringLiteral("Lead.kv740p"));
    {
        BoxAnswerer discard(QStringLiteral("Discard"), {}, QStringLiteral("KVOfflineChangesBox"));
        QTest::mouseClick(pLibrary->factoryView()->presetWidget(4), Qt::LeftButton);
        QVERIFY(discard.answered());
    }
    QTRY_COMPARE(m_pSession->offlineSource(), QStringLiteral("cached factory preset 5"));
    QCOMPARE(m_pWindow->titleWidget()->titleText(), QStringLiteral("cached factory preset 5 \u00b7 no unit connected"));
    QTRY_COMPARE(boardChain(), QStringList({"ROOM"}));
    QCOMPARE(m_pSession->currentPresetName(), QStringLiteral("Clean Room"));

    // Only a name: said so, and what is open stays.
    pLibrary->tabWidget()->setCurrentWidget(pLibrary->userView());
    QString strText;
    {
        BoxAnswerer ok(QStringLiteral("OK"), [&strText](QDialog *pDialog) {
            if (auto *pBox = qobject_cast<QMessageBox *>(pDialog))
                strText = pBox->text();
        });
        QTest::mouseClick(pLibrary->userView()->presetWidget(1), Qt::LeftButton);
        QVERIFY(ok.answered());
    }
    QVERIFY2(strText.contains(QLatin1String("user preset 2")), qPrintable(strText));
    QCOMPARE(m_pSession->offlineSource(), QStringLiteral("cached factory preset 5"));
}

void TestKVOfflineEditing::fileDroppedOnTheWindowOpens()
{
    // A preset file dragged from the desktop and let go over the title bar: the window
    // takes it, as nothing under the pointer takes files.
    QDrag drag(m_pWindow);
    auto *pMime = new QMimeData;
    pMime->setUrls({QUrl::fromLocalFile(m_pHome->path() + QStringLiteral("/notes.txt")), QUrl::fromLocalFile(m_strFile)});
    drag.setMimeData(pMime);
    KVTitleWidget *pTitle = m_pWindow->titleWidget();
    DragPlayer player(m_pWindow, {pTitle->mapTo(m_pWindow, QPoint(30, 20))});
    player.play(&drag);
    QTRY_COMPARE(m_pSession->offlineSource(), QStringLiteral("Lead.kv740p"));
    QTRY_COMPARE(boardChain(), QStringList({"CLAS WAH", "SMOOTHOD", "DIGITAL"}));
}

void TestKVOfflineEditing::arrivingUnitGetsThePresetOnlyWhenAsked()
{
    // The file again, changed: the offer must be made.
    openWithKeyboard();
    QTRY_COMPARE(m_pSession->offlineSource(), QStringLiteral("Lead.kv740p"));
    QTRY_COMPARE(boardChain(), QStringList({"CLAS WAH", "SMOOTHOD", "DIGITAL"}));
    KVFilmStripKnob *pKnob = knobOf(2);
    QVERIFY(pKnob);
    const QString strPath = pKnob->path();
    dragKnobUp(pKnob, 15);
    const int iValue = pKnob->value();
    QTRY_VERIFY(m_pSession->isPresetDirty());

    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    KVPresetOpener *pOpener = m_pWindow->presetOpener();
    QTRY_VERIFY_WITH_TIMEOUT(pOpener->offerBox() && pOpener->offerBox()->isVisible(), 120000);
    QCOMPARE(m_pWindow->connection()->step(), KVDeviceConnection::Ready);
    // The hand-shake went out, nothing of the preset: no value, no chain, no import.
    const QRegularExpression edits(QStringLiteral("^\\[\"(sp|ssc|shc|dc)\",\\d+,\"(preset|\")"));
    QVERIFY2(sent().filter(edits).isEmpty(), qPrintable(sent().filter(edits).join(' ')));
    QCOMPARE(m_pWindow->titleWidget()->titleText(), QStringLiteral("Lead.kv740p* \u00b7 not on the unit"));
    // The model kept the offline value (the board may have been redrawn meanwhile).
    KVDeviceData data = m_pSession->deviceDataSnapshot();
    const stParamData *pValue = data.parameterByPath(strPath);
    QVERIFY(pValue);
    QCOMPARE(pValue->value, iValue);

    if (const QString strDir = qEnvironmentVariable("KV_SCREENSHOT_DIR"); !strDir.isEmpty())
        pOpener->offerBox()->grab().save(strDir + QStringLiteral("/offline-offer.png"));
    QPushButton *pSend = nullptr;
    for (QAbstractButton *pButton : pOpener->offerBox()->buttons()) {
        if (pButton->text() == KVPresetOpener::sendButtonText())
            pSend = qobject_cast<QPushButton *>(pButton);
    }
    QVERIFY(pSend);
    QTest::mouseClick(pSend, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pSession->isOffline(), 30000);
    QVERIFY(!sent().filter(QRegularExpression(QStringLiteral("^\\[\"ssc\",\\d+,\"\",\\{\"preset\""))).isEmpty());

    // The unit's edit buffer holds the offline preset, the knob's value with it.
    Json::Value unit;
    const QString strAnswer = m_pSim->control(QStringLiteral("preset"));
    QVERIFY(strAnswer.startsWith(QLatin1String("ok ")));
    QVERIFY(Json::Reader().parse(strAnswer.mid(3).toStdString(), unit, false));
    const QStringList parts = strPath.split(QLatin1Char('/'));
    QCOMPARE(unit["fxc"][parts.at(2).toStdString()]["fx"][parts.at(4).toStdString()].asInt(), iValue);
    QCOMPARE(QString::fromStdString(unit["name"].asString()), QStringLiteral("Lead"));
    QTRY_COMPARE(boardChain(), QStringList({"CLAS WAH", "SMOOTHOD", "DIGITAL"}));
}

QTEST_MAIN(TestKVOfflineEditing)
#include "tst_kvofflineediting.moc"
