// The title bar's list of changes since stored, on a session whose requests are
// collected, with the board beside it: a knob turned on the board is one line with both
// value texts, and choosing it puts the focus on that pedal.
#include "kvchangesbutton.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvundohistory.h"
#include "librarytesthome.h"
#include "pedallayout.h"
#include "pedalwidget.h"

#include <QMenu>
#include <QResource>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Wah, overdrive, amplifier and delay, as the unit sends a preset.
Json::Value storedPreset()
{
    // Each of the four models gets its own slot under "fxc", keyed "0" to "3", and every slot is
    // enabled. The models array and the loop bound are both 4, so they must change together.
    Json::Value preset(Json::objectValue);
    preset["name"] = "Changes";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    const char *const models[] = {"CLAS WAH", "SMOOTHOD", "CRYSTAL", "DIGITAL"};
    for (int i = 0; i < 4; ++i) {
        Json::Value slot(Json::objectValue);
        slot["fx"]["name"] = models[i];
        slot["ENABLE"] = 1;
        preset["fxc"][std::to_string(i)] = slot;
    }
    // This is set after the loop because the loop assigns each slot whole, which would replace a
    // CABINET value written earlier.
    preset["fxc"]["2"]["fx"]["CABINET"] = 2;
    preset["ctrls"] = Json::Value(Json::objectValue);
    return preset;
}

QString presetText(const Json::Value &preset)
{
    // FastWriter gives compact one-line JSON. loadPresetFromText and the cache rows take it as
    // preset text.
    return QString::fromStdString(Json::FastWriter().write(preset));
}

} // namespace

class TestKVChangesButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void knobTurnedIsOneLineThatSelectsItsPedal();
    void storeMakesTheEditsTheStoredVersion();
    void cachedRowStandsInForAnUnknownVersion();
    void undoBackToTheStoredValuesClearsTheMark();

private:
    void load();
    KVFilmStripKnob *delayKnob() const;
    void screenshot(QWidget *pWidget, const QString &strName);

    std::unique_ptr<LibraryTestHome> m_home;
    KVCommunicationManager *m_pManager = nullptr;
    QWidget *m_pWindow = nullptr;
    PedalLayout *m_pBoard = nullptr;
    KVChangesButton *m_pButton = nullptr;
};

void TestKVChangesButton::initTestCase()
{
    // On failure the message shows the resource path that could not be registered. The style sheet
    // read below comes from this resource.
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    // The display tables and the pedal catalogue are loaded here, before any board is built. The
    // menu's labels and value texts below are asked for from them.
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
    QFile style(QStringLiteral(":/skin/KV740App.qss"));
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
}

void TestKVChangesButton::cleanupTestCase()
{
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

void TestKVChangesButton::init()
{
    // A new home is made first, so the database that is closed and reopened below lives in this
    // test's home.
    m_home = std::make_unique<LibraryTestHome>();
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    pDatabase->close();
    QVERIFY(pDatabase->openDatabase());
    pDatabase->createTable();
    m_pManager = new KVCommunicationManager;
    // The requests are routed nowhere. The probe always reports a connection, and the sender takes
    // each request and does nothing with it, so no callback ever runs. Edits therefore stay inside
    // the session.
    m_pManager->setSchedulerInterval(0);
    m_pManager->setConnectionProbe([] { return true; });
    m_pManager->setRequestSender([](Json::Value &, void *, RequestCallback, float) {});
    // The button and the board in one window, as in the editor.
    m_pWindow = new QWidget;
    auto *pLayout = new QVBoxLayout(m_pWindow);
    m_pButton = new KVChangesButton(m_pManager, m_pWindow);
    m_pBoard = new PedalLayout(m_pManager, m_pWindow);
    // Linking the button to the board is what lets a chosen line put the focus on a pedal.
    m_pButton->setBoard(m_pBoard);
    pLayout->addWidget(m_pButton, 0, Qt::AlignLeft);
    pLayout->addWidget(m_pBoard);
    m_pWindow->show();
    // The focus checks later need an active window, not only an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
}

void TestKVChangesButton::cleanup()
{
    // The window is deleted first, because the button and board inside it were built on
    // m_pManager. Then the manager goes, then the database is closed, and only then is its home
    // removed.
    delete m_pWindow;
    delete m_pManager;
    KVDatabaseManager::instance()->close();
    m_home.reset();
}

void TestKVChangesButton::load()
{
    QVERIFY(m_pManager->loadPresetFromText(presetText(storedPreset()), 4, true));
    // The board builds its pedal widgets from the session here. Without this, delayKnob finds no
    // delay pedal.
    m_pBoard->onTimerCallbackUpdateUI();
}

KVFilmStripKnob *TestKVChangesButton::delayKnob() const
{
    PedalWidget *pDelay = m_pBoard->pedalOfType(EffectDelay);
    // This returns null when the board has no delay pedal. Otherwise it returns the first knob
    // found under that pedal.
    return pDelay ? pDelay->findChild<KVFilmStripKnob *>() : nullptr;
}

void TestKVChangesButton::screenshot(QWidget *pWidget, const QString &strName)
{
    // KV_SCREENSHOT_DIR keeps pictures of what the test saw, for a look by eye.
    const QString strFolder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    // When the variable is unset or empty, no pictures are saved.
    if (!strFolder.isEmpty())
        pWidget->grab().save(QDir(strFolder).filePath(strName));
}

void TestKVChangesButton::knobTurnedIsOneLineThatSelectsItsPedal()
{
    load();
    // The preset was just loaded, so nothing differs from the stored version and the button is
    // disabled.
    QVERIFY(!m_pButton->isEnabled());
    KVFilmStripKnob *pKnob = delayKnob();
    QVERIFY(pKnob);
    const int iBefore = pKnob->value();
    pKnob->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(pKnob, Qt::Key_Up);
    QTest::keyClick(pKnob, Qt::Key_Up);
    // Two Up presses move the knob two steps, for example from 40 to 42. The menu line must then
    // show both of those values.
    QCOMPARE(pKnob->value(), iBefore + 2);
    QVERIFY(m_pButton->isEnabled());
    screenshot(pKnob->parentWidget(), QStringLiteral("knob-focus.png"));
    // Focus is dropped here so that the focus seen after triggering the line can only come from
    // that action.
    pKnob->clearFocus();

    QTest::mouseClick(m_pButton, Qt::LeftButton);
    QMenu *pMenu = m_pButton->menu();
    // QTRY is used because the menu may become visible after the click has returned.
    QTRY_VERIFY(pMenu->isVisible());
    const QList<QAction *> lines = pMenu->actions();
    QCOMPARE(lines.size(), 1);
    const stAmpPedalData &delay = *m_pBoard->pedalOfType(EffectDelay)->pedal();
    // The parameter is the last segment of the knob's path, so "a/b/c" gives "c".
    const QString strParameter = pKnob->path().section(QLatin1Char('/'), -1);
    const QString strLine = lines.first()->text();
    // The old and new value texts are joined by a right arrow (U+2192) with a space on each side.
    QVERIFY2(strLine.contains(QStringLiteral(" \u2192 ")), qPrintable(strLine));
    QVERIFY2(strLine.startsWith(delay.displayName + QLatin1Char(' ')
                                + KVParameterDisplay::parameterLabel(EffectDelay, strParameter, delay.address)),
             qPrintable(strLine));
    QVERIFY2(strLine.contains(KVParameterDisplay::parameterText(EffectDelay, strParameter, delay.address, iBefore))
                 && strLine.endsWith(
                     KVParameterDisplay::parameterText(EffectDelay, strParameter, delay.address, iBefore + 2)),
             qPrintable(strLine));
    screenshot(pMenu, QStringLiteral("changes-menu.png"));

    lines.first()->trigger();
    // Both the window's focus widget and the application's focus widget must be the delay pedal
    // itself.
    QCOMPARE(m_pBoard->window()->focusWidget(), m_pBoard->pedalOfType(EffectDelay));
    QCOMPARE(QApplication::focusWidget(), m_pBoard->pedalOfType(EffectDelay));
    screenshot(m_pBoard, QStringLiteral("board-focus.png"));
}

void TestKVChangesButton::storeMakesTheEditsTheStoredVersion()
{
    load();
    KVFilmStripKnob *pKnob = delayKnob();
    QVERIFY(pKnob);
    QTest::keyClick(pKnob, Qt::Key_PageUp);
    QCOMPARE(m_pButton->differences().size(), 1);
    // A successful store followed by markPresetClean makes the current values the stored version,
    // so the difference list empties.
    emit m_pManager->storeFinished(true, QString());
    m_pManager->markPresetClean();
    QVERIFY(!m_pButton->isEnabled());
    QVERIFY(m_pButton->differences().isEmpty());
    // A store that failed leaves the stored version where it was.
    QTest::keyClick(pKnob, Qt::Key_PageUp);
    // After the failed store, the second PageUp still counts against the version stored before it,
    // giving one difference.
    emit m_pManager->storeFinished(false, QStringLiteral("refused"));
    QCOMPARE(m_pButton->differences().size(), 1);
}

void TestKVChangesButton::cachedRowStandsInForAnUnknownVersion()
{
    load();
    KVFilmStripKnob *pKnob = delayKnob();
    QTest::keyClick(pKnob, Qt::Key_PageDown);
    // Clearing drops the stored version. The list then shows a single disabled line, because there
    // is nothing to compare against.
    m_pButton->clear(); // as after the unit went
    m_pButton->showChanges();
    QCOMPARE(m_pButton->menu()->actions().size(), 1);
    QVERIFY(!m_pButton->menu()->actions().first()->isEnabled());

    // A cached row holds the preset whole, as the unit sent it.
    KVCommunicationManager loaded;
    QVERIFY(loaded.loadPresetFromText(presetText(storedPreset()), 4, true));
    QVERIFY(KVDatabaseManager::instance()->updatePreset(PresetTypeUser, 4, QStringLiteral("Changes"),
                                                        presetText(loaded.buildPresetObject())));
    QCOMPARE(m_pButton->differences().size(), 1);
    QCOMPARE(m_pButton->differences().first().effectType, int(EffectDelay));
}

void TestKVChangesButton::undoBackToTheStoredValuesClearsTheMark()
{
    load();
    KVUndoHistory history(m_pManager);
    QSignalSpy dirty(m_pManager, &KVCommunicationManager::presetDirty);
    KVFilmStripKnob *pKnob = delayKnob();
    QVERIFY(pKnob);
    // The gesture is started before the key press, so the PageUp change falls inside it.
    history.startGesture();
    QTest::keyClick(pKnob, Qt::Key_PageUp);
    QVERIFY(m_pManager->isPresetDirty());
    QVERIFY(m_pButton->isEnabled());
    history.undoAction()->trigger();
    // Nothing differs from the stored version: nothing is left to store.
    QTRY_VERIFY(!m_pManager->isPresetDirty());
    QVERIFY(!m_pButton->isEnabled());
    QVERIFY(!dirty.isEmpty());
    // The last presetDirty emission carries false, which says the mark was cleared.
    QCOMPARE(dirty.last().first().toBool(), false);
    // Redo makes it modified again.
    history.redoAction()->trigger();
    // This waits for either sign that the redo landed, then requires exactly one difference.
    QTRY_VERIFY(m_pManager->isPresetDirty() || m_pButton->differences().size() == 1);
    QCOMPARE(m_pButton->differences().size(), 1);
}

QTEST_MAIN(TestKVChangesButton)
#include "tst_kvchangesbutton.moc"
