/*
 * Drives the controller pages of KVStompBoxAndExpressionWidget as a user would (dropping pedals on
 * foot switches, context menus, combo boxes and keys) against the simulated unit that
 * EditorTestFixture runs. Most tests load the five-effect chain from chainPreset, so the slot
 * numbers in link paths such as "../../fxc/2/ENABLE" are fixed. After each action a test waits for
 * the unit's preset ("ctrls" and "fxc") to show the change and for the fixture to go idle. Tests
 * that check traffic call clearSent before the action and read sent or sentWrites afterwards.
 * Values from the unit are injected through the fixture's control commands and must appear on the
 * pages without being sent back.
 */
#include "ampcabinetlayout.h"
#include "editortestfixture.h"
#include "footswitchlayout.h"
#include "footswitchwidget.h"
#include "kvexpressionwidget.h"
#include "kvlfowidget.h"
#include "kvstompboxandexpressionwidget.h"
#include "kvwahsettingswidget.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

// The controller pages as the user drives them, against kv740-sim.
class TestControllers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void delayDroppedOnBLinksAndSwitchesTheDelay();
    void ampDroppedOnASwitchesTheAmplifier();
    void otherDropsAreRefused();
    void noLinkOnCClearsAndDisables();
    void assignmentFromUnitIsShownWithoutSending();
    void expressionLinkFollowsParameterRange_data();
    void expressionLinkFollowsParameterRange();
    void linkToEffectNoLongerInChainShowsNoLink();
    void lfoSpeedText_data();
    void lfoSpeedText();
    void lfoValuesFromUnitAreNotEchoed();
    void waveformNeverPassesTwo();
    void wahPageFollowsTheWah();
    void controlsHaveAccessibleNames();

private:
    /// The board's row and pedal of the effect in this chain slot, once the board shows it.
    int boardRow(int iSlot);
    // Returns nullptr when boardRow never finds the slot or the row's widget is not a PedalWidget.
    PedalWidget *boardPedal(int iSlot);
    bool drop(FootSwitchWidget *pSwitch, const char *pszFormat, const QByteArray &data);
    // The LNK string of one controller in the unit's current preset; jsoncpp's asString returns an
    // empty string when the key is missing.
    QString unitLink(const char *pszController);
    static Json::Value chainPreset();

    EditorTestFixture m_fixture;
    KVStompBoxAndExpressionWidget *m_pWidget = nullptr;
};

// Wah (0), distortion (1), delay (2), amplifier (3), reverb (4).
Json::Value TestControllers::chainPreset()
{
    return EditorTestFixture::preset(QStringLiteral("Controllers"), {"CLAS WAH", "SMOOTHOD", "DIGITAL", "CRYSTAL", "HALL"});
}

void TestControllers::initTestCase()
{
    QVERIFY(m_fixture.setUpResources());
    QVERIFY(m_fixture.startUnit());
    PedalLayout::instance(); // the board, which redraws from the session as in the editor
    // Resized and shown so that the grabs, mouse positions and visibility checks work on real
    // geometry.
    m_pWidget = new KVStompBoxAndExpressionWidget;
    // As the main window wires them.
    connect(FootSwitchLayout::instance(), &FootSwitchLayout::footSwitchClicked, AmpCabinetLayout::instance(),
            &AmpCabinetLayout::onFootSwitchClicked);
    m_pWidget->resize(1067, 170);
    m_pWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWidget));
}

void TestControllers::cleanupTestCase()
{
    delete m_pWidget;
    QVERIFY(m_fixture.stopUnit());
}

// A drag from the board or the amplifier view arriving over the switch and dropped.
bool TestControllers::drop(FootSwitchWidget *pSwitch, const char *pszFormat, const QByteArray &data)
{
    // Both events use the same point and payload. The drop is sent only if the enter event was
    // accepted, as in a real drag, and a refused enter returns false.
    QMimeData mime;
    mime.setData(QLatin1String(pszFormat), data);
    const QPoint pos(84, 60);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pSwitch, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(pos), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pSwitch, &dropped);
    return dropped.isAccepted();
}

// Polls up to 200 times at 50 ms (about 10 s) for the row whose item reports chain position iSlot.
// Items that are not PedalListWidgetItem are skipped, and -1 means the slot never appeared.
int TestControllers::boardRow(int iSlot)
{
    PedalsListWidget *pList = PedalLayout::instance()->list();
    for (int iTry = 0; iTry < 200; ++iTry) {
        for (int i = 0; i < pList->count(); ++i) {
            const auto *pItem = dynamic_cast<PedalListWidgetItem *>(pList->item(i));
            if (pItem && pItem->chainPosition() == iSlot)
                return i;
        }
        QTest::qWait(50); // the board redraws on its own 500 ms timer
    }
    return -1;
}

PedalWidget *TestControllers::boardPedal(int iSlot)
{
    const int iRow = boardRow(iSlot);
    PedalsListWidget *pList = PedalLayout::instance()->list();
    return iRow < 0 ? nullptr : qobject_cast<PedalWidget *>(pList->itemWidget(pList->item(iRow)));
}

QString TestControllers::unitLink(const char *pszController)
{
    return QString::fromStdString(m_fixture.unitPreset()["ctrls"][pszController]["LNK"].asString());
}

void TestControllers::delayDroppedOnBLinksAndSwitchesTheDelay()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    m_pWidget->setCurrentIndex(0);
    // Index 2 is the switch this test calls B. It starts unassigned, with its button disabled.
    FootSwitchWidget *pB = FootSwitchLayout::instance()->footSwitch(2);
    QVERIFY(!pB->isAssigned());
    QVERIFY(!pB->button()->isEnabled());

    // The delay (slot 2) dragged from the board, which names it by its row.
    const int iRow = boardRow(2);
    QCOMPARE(iRow, 2);
    PedalWidget *pDelay = boardPedal(2);
    QVERIFY(pDelay);
    QCOMPARE(pDelay->parameterValue(QStringLiteral("ENABLE")), 1);
    // The payload is the board row as decimal text; row 2 gives "2".
    QVERIFY(drop(pB, "EFFECTPEDAL", QByteArray::number(iRow)));
    QVERIFY(pB->isAssigned());
    QCOMPARE(pB->pedal().address, QStringLiteral("DIGITAL"));
    QVERIFY(pB->button()->isEnabled());
    QVERIFY(pB->isLedOn());
    QTRY_COMPARE_WITH_TIMEOUT(unitLink("ctrlB"), QStringLiteral("../../fxc/2/ENABLE"), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    EditorTestFixture::grab(m_pWidget, QStringLiteral("controllers-stompbox"));

    // The spy is attached before the click. The signal carries the effect type and the new on/off
    // state.
    QSignalSpy switched(FootSwitchLayout::instance(), &FootSwitchLayout::footSwitchClicked);
    QTest::mouseClick(pB->button(), Qt::LeftButton);
    QCOMPARE(switched.size(), 1);
    // The delay was enabled, so the first click switches it off (0) and the second click switches
    // it back on (1), both on the board and on the unit.
    QCOMPARE(switched.at(0).at(0).toInt(), int(EffectDelay));
    QCOMPARE(switched.at(0).at(1).toInt(), 0);
    QVERIFY(!pB->isLedOn());
    QCOMPARE(pDelay->parameterValue(QStringLiteral("ENABLE")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["2"]["ENABLE"].asInt(), 0, EditorTestFixture::kUnitTimeoutMs);
    QTest::mouseClick(pB->button(), Qt::LeftButton);
    QCOMPARE(switched.at(1).at(1).toInt(), 1);
    QCOMPARE(pDelay->parameterValue(QStringLiteral("ENABLE")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["2"]["ENABLE"].asInt(), 1, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
}

void TestControllers::ampDroppedOnASwitchesTheAmplifier()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    AmpCabinetLayout *pAmp = AmpCabinetLayout::instance();
    QVERIFY(pAmp->isLedOn());
    FootSwitchWidget *pA = FootSwitchLayout::instance()->footSwitch(1);
    // After the drop, the unit's link points at slot 3, where the chain has CRYSTAL.
    QVERIFY(drop(pA, "AMPPEDAL", "3"));
    QCOMPARE(pA->pedal().effectType, int(EffectAmp));
    QTRY_COMPARE_WITH_TIMEOUT(unitLink("ctrlA"), QStringLiteral("../../fxc/3/ENABLE"), EditorTestFixture::kUnitTimeoutMs);

    // The click reaches AmpCabinetLayout through the connection made in initTestCase, which turns
    // off its LED and its bypass button.
    QTest::mouseClick(pA->button(), Qt::LeftButton);
    QVERIFY(!pAmp->isLedOn());
    QVERIFY(!pAmp->onBypassButton()->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["3"]["ENABLE"].asInt(), 0, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
}

void TestControllers::otherDropsAreRefused()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    FootSwitchWidget *pC = FootSwitchLayout::instance()->footSwitch(4);
    // Cleared first, so the final comparison proves that none of the four refused drops sent
    // anything.
    m_fixture.clearSent();
    QVERIFY(!drop(pC, "STOMP", "3"));
    QVERIFY(!drop(pC, "text/plain", "2"));
    QVERIFY(!drop(pC, "VOLUMEPEDAL", "0"));
    // The board has five rows (0 to 4), so row 8 names no pedal.
    QVERIFY(!drop(pC, "EFFECTPEDAL", "8")); // no such row
    QVERIFY(!pC->isAssigned());
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_fixture.sent(), QStringList());
}

void TestControllers::noLinkOnCClearsAndDisables()
{
    Json::Value preset = chainPreset();
    // Starts with C linked to slot 1 (SMOOTHOD), so the menu has a link to remove.
    preset["ctrls"]["ctrlC"]["LNK"] = "../../fxc/1/ENABLE";
    QVERIFY(m_fixture.loadPreset(preset));
    FootSwitchWidget *pC = FootSwitchLayout::instance()->footSwitch(4);
    QVERIFY(pC->isAssigned());
    QCOMPARE(pC->pedal().address, QStringLiteral("SMOOTHOD"));
    QVERIFY(pC->button()->isEnabled());
    m_fixture.clearSent();

    // The context menu is modal: choose its entry once it is up.
    QString strEntry;
    // The context menu blocks inside sendEvent; this zero-delay timer runs in the menu's own event
    // loop and picks its first entry. If no popup is up, strEntry stays empty and the comparison
    // fails.
    QTimer::singleShot(0, this, [&strEntry] {
        auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!pMenu)
            return;
        strEntry = pMenu->actions().value(0)->text();
        pMenu->actions().value(0)->trigger();
        pMenu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(84, 60), pC->mapToGlobal(QPoint(84, 60)));
    QApplication::sendEvent(pC, &menuEvent);
    QCOMPARE(strEntry, QStringLiteral("No Link"));
    QVERIFY(!pC->isAssigned());
    QVERIFY(!pC->button()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(unitLink("ctrlC"), QString(), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // Removing the link writes it exactly once.
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/ctrls/ctrlC/LNK")), 1);
}

void TestControllers::assignmentFromUnitIsShownWithoutSending()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    FootSwitchWidget *pA = FootSwitchLayout::instance()->footSwitch(1);
    QVERIFY(!pA->isAssigned());
    m_fixture.clearSent();
    // The simulator pushes a change notification linking A to slot 4 (HALL); the second
    // notification clears the link again.
    QCOMPARE(m_fixture.control(QStringLiteral("notify [\"np\",0,\"preset/ctrls/ctrlA/LNK\",\"../../fxc/4/ENABLE\"]")),
             QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(pA->isAssigned(), EditorTestFixture::kUnitTimeoutMs);
    QCOMPARE(pA->pedal().address, QStringLiteral("HALL"));
    QCOMPARE(m_fixture.control(QStringLiteral("notify [\"np\",0,\"preset/ctrls/ctrlA/LNK\",\"\"]")),
             QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!pA->isAssigned(), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // Extra time for any delayed send to show up before checking that no message mentions ctrlA.
    QTest::qWait(1200);
    for (const QString &strMessage : m_fixture.sent())
        QVERIFY2(!strMessage.contains(QLatin1String("ctrlA")), qPrintable(strMessage));
}

void TestControllers::expressionLinkFollowsParameterRange_data()
{
    // Each row gives the menu text, the parameter key in the link, the knobs' expected maximum and
    // the text shown at that maximum; for example, predelay tops out at 15, shown as "150 ms".
    QTest::addColumn<QString>("parameterEntry");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("maximumText");
    QTest::newRow("level") << "Level" << "RVB LEVL" << 99 << "99";
    QTest::newRow("predelay") << "Predelay" << "PREDELAY" << 15 << "150 ms";
}

void TestControllers::expressionLinkFollowsParameterRange()
{
    QFETCH(QString, parameterEntry);
    QFETCH(QString, parameter);
    QFETCH(int, maximum);
    QFETCH(QString, maximumText);
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    m_pWidget->setCurrentIndex(1);
    KVExpressionWidget *pPage = m_pWidget->expressionPage();
    QCOMPARE(pPage->effectCombo()->currentText(), QStringLiteral("No Link"));
    QCOMPARE(pPage->effectCombo()->itemText(1), QStringLiteral("Wah"));
    QVERIFY(!pPage->minKnob()->isEnabled());

    // Reverb sits in slot 4, so the link becomes "../../fxc/4/fx/" followed by the parameter key.
    pPage->effectCombo()->setCurrentIndex(pPage->effectCombo()->findText(QStringLiteral("Reverb")));
    QCOMPARE(pPage->paramCombo()->itemText(0), QStringLiteral("No Param"));
    const int iEntry = pPage->paramCombo()->findText(parameterEntry);
    QVERIFY(iEntry > 0);
    pPage->paramCombo()->setCurrentIndex(iEntry);
    const QString strLink = QStringLiteral("../../fxc/4/fx/") + parameter;
    QTRY_COMPARE_WITH_TIMEOUT(unitLink("treadle"), strLink, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(pPage->link(), strLink);
    QVERIFY(pPage->maxKnob()->isEnabled());
    QCOMPARE(pPage->minKnob()->maximum(), maximum);
    QCOMPARE(pPage->maxKnob()->maximum(), maximum);
    // A range beyond the parameter's is pulled in on the unit too.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["ctrls"]["treadle"]["MAX"].asInt(), maximum,
                              EditorTestFixture::kUnitTimeoutMs);

    pPage->maxKnob()->setFocus();
    // End drives the knob to its maximum, where the label and the accessible description must show
    // the row's text.
    QTest::keyClick(pPage->maxKnob(), Qt::Key_End);
    QCOMPARE(pPage->maxKnob()->value(), maximum);
    QCOMPARE(pPage->maxLabel()->text(), maximumText);
    QCOMPARE(pPage->maxKnob()->accessibleDescription(), maximumText);
    QVERIFY(m_fixture.waitIdle());
    EditorTestFixture::grab(m_pWidget, QStringLiteral("controllers-expression-") + QString::fromLatin1(QTest::currentDataTag()));

    // "No Link" unlinks it and leaves the knobs at rest.
    pPage->effectCombo()->setCurrentIndex(0);
    QVERIFY(!pPage->maxKnob()->isEnabled());
    QCOMPARE(pPage->maxKnob()->value(), 0);
    QCOMPARE(pPage->maxLabel()->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(unitLink("treadle"), QString(), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
}

void TestControllers::linkToEffectNoLongerInChainShowsNoLink()
{
    Json::Value preset = chainPreset();
    preset["ctrls"]["treadle"]["LNK"] = "../../fxc/1/fx/LEVEL";
    preset["ctrls"]["lfo1"]["LNK"] = "../../fxc/4/fx/RVB LEVL";
    QVERIFY(m_fixture.loadPreset(preset));
    QCOMPARE(m_pWidget->expressionPage()->effectCombo()->currentText(), QStringLiteral("Distortion"));
    QCOMPARE(m_pWidget->expressionPage()->paramCombo()->currentText(), QStringLiteral("Level"));
    QCOMPARE(m_pWidget->lfoPage()->effectCombo()->currentText(), QStringLiteral("Reverb"));

    // The same links in a chain that ends before slot 4, and without a distortion in slot 1.
    Json::Value shorter = EditorTestFixture::preset(QStringLiteral("Shorter"), {"CLAS WAH", "DIGITAL"});
    shorter["ctrls"]["treadle"]["LNK"] = "../../fxc/1/fx/LEVEL";
    shorter["ctrls"]["lfo1"]["LNK"] = "../../fxc/4/fx/RVB LEVL";
    const std::string text = Json::FastWriter().write(shorter);
    QVERIFY(m_fixture.manager()->loadPresetFromText(QString::fromStdString(text), 0, true));
    // The pages update after the load rather than within it, so the first check has to wait.
    QTRY_COMPARE(m_pWidget->lfoPage()->effectCombo()->currentText(), QStringLiteral("No Link"));
    QCOMPARE(m_pWidget->expressionPage()->effectCombo()->currentText(), QStringLiteral("Delay"));
    QCOMPARE(m_pWidget->expressionPage()->paramCombo()->currentText(), QStringLiteral("No Param"));
    QVERIFY(!m_pWidget->lfoPage()->minKnob()->isEnabled());
    QCOMPARE(m_pWidget->lfoPage()->minLabel()->text(), QString());
}

void TestControllers::lfoSpeedText_data()
{
    // The rows show a change of step at 95: 94 reads 0.99 Hz, 95 reads 1.00 Hz and 96 reads 1.10
    // Hz.
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0.05 Hz";
    QTest::newRow("94") << 94 << "0.99 Hz";
    QTest::newRow("95") << 95 << "1.00 Hz";
    QTest::newRow("96") << 96 << "1.10 Hz";
    QTest::newRow("185") << 185 << "10.00 Hz";
}

void TestControllers::lfoSpeedText()
{
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(KVLFOWidget::speedText(raw), text);
    // The knob shows the same text when the user turns it there.
    QAbstractSlider *pSpeed = m_pWidget->lfoPage()->speedKnob();
    // Moving to another value first makes setValue(raw) a real change; QAbstractSlider emits
    // valueChanged only on a change, and that signal updates the label.
    pSpeed->setValue(raw == 0 ? 1 : 0);
    pSpeed->setValue(raw);
    QCOMPARE(m_pWidget->lfoPage()->speedLabel()->text(), text);
    QCOMPARE(pSpeed->accessibleDescription(), text);
}

void TestControllers::lfoValuesFromUnitAreNotEchoed()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    m_pWidget->setCurrentIndex(2);
    m_fixture.clearSent();
    // SPEED 95 must read "1.00 Hz", as in the lfoSpeedText row, and WAVEFORM 1 must read "SINE".
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/ctrls/lfo1/SPEED 95")), QStringLiteral("ok"));
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/ctrls/lfo1/WAVEFORM 1")), QStringLiteral("ok"));
    KVLFOWidget *pPage = m_pWidget->lfoPage();
    QTRY_COMPARE_WITH_TIMEOUT(pPage->waveformKnob()->value(), 1, EditorTestFixture::kUnitTimeoutMs);
    QCOMPARE(pPage->speedKnob()->value(), 95);
    QCOMPARE(pPage->speedLabel()->text(), QStringLiteral("1.00 Hz"));
    QCOMPARE(pPage->waveformLabel()->text(), QStringLiteral("SINE"));
    QVERIFY(m_fixture.waitIdle());
    // Extra time for any delayed echo to show up before requiring that nothing was sent.
    QTest::qWait(1200);
    QCOMPARE(m_fixture.sent(), QStringList());
    EditorTestFixture::grab(m_pWidget, QStringLiteral("controllers-lfo"));
}

void TestControllers::waveformNeverPassesTwo()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    QAbstractSlider *pWaveform = m_pWidget->lfoPage()->waveformKnob();
    QCOMPARE(pWaveform->maximum(), 2);
    m_fixture.clearSent();
    pWaveform->setFocus();
    // Six steps up from the loaded value must stop at 2. Each WAVEFORM message that was sent must
    // end in 1 or 2, so no step past 2 reached the unit.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(pWaveform, Qt::Key_Up);
    QTest::keyClick(pWaveform, Qt::Key_PageUp);
    QCOMPARE(pWaveform->value(), 2);
    QCOMPARE(m_pWidget->lfoPage()->waveformLabel()->text(), QStringLiteral("SQUARE"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["ctrls"]["lfo1"]["WAVEFORM"].asInt(), 2,
                              EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    for (const QString &strMessage : m_fixture.sent()) {
        if (strMessage.contains(QLatin1String("WAVEFORM")))
            QVERIFY2(strMessage.endsWith(QLatin1String(",1]")) || strMessage.endsWith(QLatin1String(",2]")),
                     qPrintable(strMessage));
    }
}

void TestControllers::wahPageFollowsTheWah()
{
    m_pWidget->setCurrentIndex(3);
    KVWahSettingsWidget *pPage = m_pWidget->wahPage();
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("No wah"), {"SMOOTHOD", "CRYSTAL"})));
    QVERIFY(!pPage->hasWah());
    QVERIFY(!pPage->levelKnob()->isEnabled());
    QCOMPARE(pPage->levelLabel()->text(), QString());
    EditorTestFixture::grab(m_pWidget, QStringLiteral("controllers-wah-none"));

    Json::Value preset = chainPreset();
    // The three checks below fit a label of the raw value minus 6 dB: 6 shows "0 dB", 12 shows "6
    // dB", and 18 (End) shows "12 dB".
    preset["fxc"]["0"]["fx"]["WAH LEVL"] = 6;
    QVERIFY(m_fixture.loadPreset(preset));
    QVERIFY(pPage->hasWah());
    QVERIFY(pPage->levelKnob()->isEnabled());
    QCOMPARE(pPage->levelKnob()->maximum(), 18);
    QCOMPARE(pPage->levelLabel()->text(), QStringLiteral("0 dB"));
    EditorTestFixture::grab(m_pWidget, QStringLiteral("controllers-wah"));

    m_fixture.clearSent();
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/fxc/0/fx/WAH LEVL 12")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pPage->levelLabel()->text(), QStringLiteral("6 dB"), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // The unit's change to 12 is shown without being sent back.
    QCOMPARE(m_fixture.sent(), QStringList());

    pPage->levelKnob()->setFocus();
    QTest::keyClick(pPage->levelKnob(), Qt::Key_End);
    QCOMPARE(pPage->levelLabel()->text(), QStringLiteral("12 dB"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["0"]["fx"]["WAH LEVL"].asInt(), 18,
                              EditorTestFixture::kUnitTimeoutMs);
    pPage->minKnob()->setFocus();
    // One step up leaves the unit's altTreadle MIN at 1.
    QTest::keyClick(pPage->minKnob(), Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["ctrls"]["altTreadle"]["MIN"].asInt(), 1,
                              EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
}

void TestControllers::controlsHaveAccessibleNames()
{
    QVERIFY(m_fixture.loadPreset(chainPreset()));
    for (int iPage = 0; iPage < m_pWidget->count(); ++iPage) {
        m_pWidget->setCurrentIndex(iPage);
        for (QWidget *pWidget : m_pWidget->currentWidget()->findChildren<QWidget *>()) {
            // focusPolicy() of zero is Qt::NoFocus, so only the visible controls that can take
            // focus must have an accessible name.
            if (!pWidget->isVisible() || !pWidget->focusPolicy())
                continue;
            QVERIFY2(!pWidget->accessibleName().isEmpty(),
                     qPrintable(QStringLiteral("%1 on page %2").arg(pWidget->metaObject()->className()).arg(iPage)));
        }
    }

    // The amplifier dock over the controller area, as the editor stacks them.
    m_pWidget->setCurrentIndex(0);
    AmpCabinetLayout *pAmp = AmpCabinetLayout::instance();
    pAmp->resize(m_pWidget->width(), 220);
    QWidget frame;
    // Carrying the main window's object name and a styled background lets style sheet rules for
    // that name paint the frame behind the two grabs.
    frame.setObjectName(QStringLiteral("KVMainWindow"));
    frame.setAttribute(Qt::WA_StyledBackground);
    frame.resize(m_pWidget->width(), 220 + m_pWidget->height());
    frame.show();
    QImage sheet(frame.size(), QImage::Format_ARGB32);
    frame.render(&sheet);
    QPainter painter(&sheet);
    painter.drawPixmap(0, 0, m_pWidget->grab());
    painter.drawPixmap(0, m_pWidget->height(), pAmp->grab());
    painter.end();
    const QString strDir = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR"));
    // The composite image is saved only when KV_SCREENSHOT_DIR is set.
    if (!strDir.isEmpty())
        sheet.save(strDir + QStringLiteral("/editor-controllers-and-amp.png"));
}

QTEST_MAIN(TestControllers)
#include "tst_controllers.moc"
