/*
 * Drives the amplifier and cabinet editor through mouse and key events, against a simulator
 * started once for the whole case. The layout is a single shared instance wired to the manager as
 * the main window wires it, so each test first loads its own preset through the fixture. Each test
 * then clears the record of sent requests, acts as the user or as the unit, and checks the
 * widgets, the unit's preset and the number of writes sent. cleanup closes leftover warning boxes
 * and hides both pickers, so each test starts with none of them visible.
 */
#include "ampcabinetlayout.h"
#include "ampwidget.h"
#include "cabinetwidget.h"
#include "editortestfixture.h"
#include "footswitchlayout.h"
#include "kvamplifierswidget.h"
#include "kvcabinetswidget.h"

#include <QAbstractSlider>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolTip>

// The amplifier and cabinet editor as the user drives it, against kv740-sim.
class TestAmpCabinetLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void showsTheUnitsAmplifierAndCabinet();
    void acousticAmpRefusesCabinetFromPicker();
    void acousticAmpRefusesCabinetFromUnit();
    void cabinetSevenIsSentOnce();
    void presetLevelDragSendsLatestAndUnitLevelIsSilent();
    void bypassSendsEnableZeroAndTurnsLedOff();
    void ampKnobFromUnitIsNotEchoed();
    void pickingAnotherAmplifierChangesTheModel();
    void deletingTheAmplifierEmptiesTheView();
    void controlsHaveAccessibleNames();

private:
    static QList<QMessageBox *> acousticMessages();
    void chooseCabinet(int iCabinetId);
    int unitCabinet(const Json::Value &preset);

    EditorTestFixture m_fixture;
    AmpCabinetLayout *m_pLayout = nullptr;
};

namespace {
// Warning boxes are found by this exact text, so it must match what the layout shows.
const QString kAcousticMessage = QStringLiteral("Selected Cabinet cannot be set for this amplifier setting");
// The amplifier sits in chain slot 2 of the preset's fxc object; unitCabinet reads that slot.
constexpr int kAmpSlot = 2;
} // namespace

void TestAmpCabinetLayout::initTestCase()
{
    QVERIFY(m_fixture.setUpResources());
    QVERIFY(m_fixture.startUnit());
    m_pLayout = AmpCabinetLayout::instance();
    // As the main window wires them.
    connect(m_pLayout, &AmpCabinetLayout::ampOnBypassClicked, m_fixture.manager(),
            &KVCommunicationManager::onSliderValueChanged);
    connect(m_pLayout, &AmpCabinetLayout::cabinetValueChanged, m_fixture.manager(),
            &KVCommunicationManager::onSliderValueChanged);
    // Gives the layout a fixed size; the tests click at fixed points such as (100, 100) and (286,
    // 40).
    m_pLayout->resize(1067, 220);
    m_pLayout->show();
    // Events are sent only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_pLayout));
}

void TestAmpCabinetLayout::cleanup()
{
    // Boxes left by an earlier test would upset the exact counts the next test checks.
    for (QMessageBox *pBox : acousticMessages())
        pBox->close();
    m_pLayout->amplifierPicker()->hide();
    m_pLayout->cabinetPicker()->hide();
    // A short wait lets the close and hide events be processed.
    QTest::qWait(10);
}

void TestAmpCabinetLayout::cleanupTestCase()
{
    QVERIFY(m_fixture.stopUnit());
}

QList<QMessageBox *> TestAmpCabinetLayout::acousticMessages()
{
    QList<QMessageBox *> boxes;
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        auto *pBox = qobject_cast<QMessageBox *>(pWidget);
        // Only visible top-level boxes with this text count, so boxes already closed are ignored.
        if (pBox && pBox->isVisible() && pBox->text() == kAcousticMessage)
            boxes << pBox;
    }
    return boxes;
}

int TestAmpCabinetLayout::unitCabinet(const Json::Value &preset)
{
    // JsonCpp's asInt yields 0 for a missing member, so a preset with no cabinet reads as 0.
    return preset["fxc"][std::to_string(kAmpSlot)]["fx"]["CABINET"].asInt();
}

// Opens the picker by clicking the cabinet and clicks the cabinet with this id.
void TestAmpCabinetLayout::chooseCabinet(int iCabinetId)
{
    // A click on the cabinet view opens the picker.
    QTest::mouseClick(m_pLayout->cabinetView(), Qt::LeftButton, {}, QPoint(100, 100));
    KVCabinetsWidget *pPicker = m_pLayout->cabinetPicker();
    QTRY_VERIFY(pPicker->isVisible());
    QListWidget *pList = pPicker->listWidget();
    QListWidgetItem *pChosen = nullptr;
    const KVPedalList cabinets = KVPedalInfo::instance()->cabinetEffects();
    // Each item stores, under UserRole, an index into cabinetEffects. The loop maps that index to
    // the cabinet id, and the last item that matches wins.
    for (int i = 0; i < pList->count(); ++i) {
        if (cabinets.at(pList->item(i)->data(Qt::UserRole).toInt())->id == iCabinetId)
            pChosen = pList->item(i);
    }
    // An id that is not in the list fails the test here, before any click.
    QVERIFY(pChosen);
    // Clicks the centre of the item's rectangle on the viewport, where the list takes mouse input.
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, pList->visualItemRect(pChosen).center());
    // Choosing an item closes the picker.
    QTRY_VERIFY(!pPicker->isVisible());
}

void TestAmpCabinetLayout::showsTheUnitsAmplifierAndCabinet()
{
    // The chain lists the amplifier third, so it lands in slot "2", which the next two lines
    // modify.
    Json::Value preset = EditorTestFixture::preset(QStringLiteral("Amp"), {"SMOOTHOD", "DIGITAL", "MODERN", "HALL"});
    preset["fxc"]["2"]["fx"]["CABINET"] = 6;
    preset["fxc"]["2"]["fx"]["GAIN"] = 77;
    QVERIFY(m_fixture.loadPreset(preset));
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("MODERN"));
    QCOMPARE(m_pLayout->amplifierView()->knob(QStringLiteral("GAIN"))->value(), 77);
    // The BASS knob's maximum comes from the loaded amplifier model, 90 here.
    QCOMPARE(m_pLayout->amplifierView()->knob(QStringLiteral("BASS"))->maximum(), 90);
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().id, 6);
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().address, QStringLiteral("4X12 VNT"));
    QVERIFY(m_pLayout->onBypassButton()->isEnabled());
    QVERIFY(m_pLayout->isLedOn());
    // 70 is the preset level these test presets load with.
    QCOMPARE(m_pLayout->presetLevelSlider()->value(), 70);
    EditorTestFixture::grab(m_pLayout, QStringLiteral("amp-modern-vintage4x12"));
}

void TestAmpCabinetLayout::acousticAmpRefusesCabinetFromPicker()
{
    Json::Value preset = EditorTestFixture::preset(QStringLiteral("Acoustic"), {"STUDCOMP", "ROOM", "JUMBO AC"});
    QVERIFY(m_fixture.loadPreset(preset));
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("JUMBO AC"));
    const stCabinetInfo before = m_pLayout->cabinetView()->cabinetInfo();
    m_fixture.clearSent();

    // Cabinet 7 is chosen while an acoustic amplifier is loaded. Exactly one warning must appear
    // and no request must go out.
    chooseCabinet(7);
    QTRY_COMPARE(acousticMessages().size(), 1);
    QVERIFY(m_fixture.waitIdle());
    QTest::qWait(1200); // two scheduler ticks: anything queued would have gone out
    QCOMPARE(acousticMessages().size(), 1);
    QCOMPARE(m_fixture.sent(), QStringList());
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().id, before.id);
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().address, before.address);
    // The unit still has no cabinet, which reads as 0.
    QCOMPARE(unitCabinet(m_fixture.unitPreset()), 0);
}

void TestAmpCabinetLayout::acousticAmpRefusesCabinetFromUnit()
{
    Json::Value preset = EditorTestFixture::preset(QStringLiteral("Dread"), {"STUDCOMP", "ROOM", "DREAD AC"});
    QVERIFY(m_fixture.loadPreset(preset));
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("DREAD AC"));
    QCOMPARE(acousticMessages().size(), 0);
    m_fixture.clearSent();

    // The simulator sets cabinet 3 on the unit side, as if the change came from the hardware.
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/fxc/2/fx/CABINET 3")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(acousticMessages().size(), 1, EditorTestFixture::kUnitTimeoutMs);
    // The view then shows no cabinet, with id -1, rather than the refused one.
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().id, -1);
    QVERIFY(m_fixture.waitIdle());
    // Nothing is written back, so the refusal is not echoed to the unit.
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/fxc/2/fx/CABINET")), 0);
}

void TestAmpCabinetLayout::cabinetSevenIsSentOnce()
{
    Json::Value preset = EditorTestFixture::preset(QStringLiteral("Cab"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"});
    preset["fxc"]["2"]["fx"]["CABINET"] = 2;
    QVERIFY(m_fixture.loadPreset(preset));
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().id, 2);
    m_fixture.clearSent();

    chooseCabinet(7);
    // The view updates at once, before the unit confirms.
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().id, 7);
    QCOMPARE(m_pLayout->cabinetView()->cabinetInfo().address, QStringLiteral("4X12 MOD"));
    QTRY_COMPARE_WITH_TIMEOUT(unitCabinet(m_fixture.unitPreset()), 7, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // Exactly one write goes out, and its payload ends with the cabinet path and 7.
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/fxc/2/fx/CABINET")), 1);
    QVERIFY(m_fixture.sent().first().endsWith(QLatin1String("\"preset/fxc/2/fx/CABINET\",7]")));
    QCOMPARE(acousticMessages().size(), 0);
}

void TestAmpCabinetLayout::presetLevelDragSendsLatestAndUnitLevelIsSilent()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Level"), {"SMOOTHOD", "CRYSTAL"})));
    QSlider *pSlider = m_pLayout->presetLevelSlider();
    QCOMPARE(pSlider->value(), 70);
    m_fixture.clearSent();

    // Drag the handle to the top of the groove, through every value in between.
    QStyleOptionSlider option;
    // Computes the handle rectangle the way QSlider paints it, so the press lands on the handle
    // rather than the groove.
    option.initFrom(pSlider);
    option.orientation = Qt::Vertical;
    option.minimum = pSlider->minimum();
    option.maximum = pSlider->maximum();
    option.sliderPosition = pSlider->value();
    option.sliderValue = pSlider->value();
    option.upsideDown = !pSlider->invertedAppearance(); // as QSlider draws a vertical slider
    option.subControls = QStyle::SC_SliderHandle;
    const QRect handle = pSlider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, pSlider);
    QPoint pos = handle.center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, pSlider->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pSlider, &press);
    // The spy is created after the press, so only the drag's value changes are counted.
    QSignalSpy seen(pSlider, &QSlider::valueChanged);
    // Moves one pixel at a time up to 10 pixels above the widget, so the value passes through each
    // step and clamps at the maximum, 99.
    for (int y = pos.y() - 1; y >= -10; --y) {
        const QPoint step(pos.x(), y);
        QMouseEvent move(QEvent::MouseMove, step, pSlider->mapToGlobal(step), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(pSlider, &move);
    }
    QCOMPARE(pSlider->value(), 99);
    QCOMPARE(pSlider->toolTip(), QStringLiteral("99"));
    // More than five changes prove a real multi-step drag, not a single jump.
    QVERIFY(seen.size() > 5);
    const QPoint end(pos.x(), -10);
    QMouseEvent release(QEvent::MouseButtonRelease, end, pSlider->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(pSlider, &release);

    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["PRS LEVL"].asInt(), 99, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // The whole drag happened between two ticks: one request with the last value.
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/PRS LEVL")), 1);
    QVERIFY(m_fixture.sent().last().endsWith(QLatin1String("\"preset/PRS LEVL\",99]")));

    m_fixture.clearSent();
    // A level set on the unit side must move the slider and its tooltip without sending anything
    // back.
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/PRS LEVL 40")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pSlider->value(), 40, EditorTestFixture::kUnitTimeoutMs);
    QCOMPARE(pSlider->toolTip(), QStringLiteral("40"));
    QVERIFY(m_fixture.waitIdle());
    // Waits two scheduler ticks, as elsewhere, so any queued write would already have gone out.
    QTest::qWait(1200);
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/PRS LEVL")), 0);
}

void TestAmpCabinetLayout::bypassSendsEnableZeroAndTurnsLedOff()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Bypass"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    QVERIFY(m_pLayout->isLedOn());
    QVERIFY(m_pLayout->onBypassButton()->isChecked());
    m_fixture.clearSent();

    // The LED and the button text change at once; the unit is checked afterwards.
    QTest::mouseClick(m_pLayout->onBypassButton(), Qt::LeftButton);
    QVERIFY(!m_pLayout->isLedOn());
    QCOMPARE(m_pLayout->onBypassButton()->text(), QStringLiteral("Bypass"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["2"]["ENABLE"].asInt(), 0, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/fxc/2/ENABLE")), 1);
    // The single write sets the amplifier slot's ENABLE to 0.
    QVERIFY(m_fixture.sent().first().endsWith(QLatin1String("\"preset/fxc/2/ENABLE\",0]")));
    EditorTestFixture::grab(m_pLayout, QStringLiteral("amp-crystal-bypassed"));

    // The unit switching it back on lights the LED without a request.
    m_fixture.clearSent();
    // When the unit switches the slot back on, the LED lights and nothing is sent.
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/fxc/2/ENABLE 1")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_pLayout->isLedOn(), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("preset/fxc/2/ENABLE")), 0);
}

void TestAmpCabinetLayout::ampKnobFromUnitIsNotEchoed()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Knob"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    m_fixture.clearSent();
    // A TREBLE change on the unit moves the knob and sets its accessible description to "9.1".
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/fxc/2/fx/TREBLE 81")), QStringLiteral("ok"));
    QAbstractSlider *pTreble = m_pLayout->amplifierView()->knob(QStringLiteral("TREBLE"));
    QTRY_COMPARE_WITH_TIMEOUT(pTreble->value(), 81, EditorTestFixture::kUnitTimeoutMs);
    QCOMPARE(pTreble->accessibleDescription(), QStringLiteral("9.1"));
    QVERIFY(m_fixture.waitIdle());
    QTest::qWait(1200);
    // Nothing at all is sent, not even for other parameters.
    QCOMPARE(m_fixture.sent(), QStringList());

    // Turned by the user, the same knob writes its parameter.
    QTest::keyClick(pTreble, Qt::Key_Down);
    QCOMPARE(pTreble->value(), 80);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["2"]["fx"]["TREBLE"].asInt(), 80,
                              EditorTestFixture::kUnitTimeoutMs);
}

void TestAmpCabinetLayout::pickingAnotherAmplifierChangesTheModel()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Pick"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    // A click at this point on the amplifier view opens the picker.
    QTest::mouseClick(m_pLayout->amplifierView(), Qt::LeftButton, {}, QPoint(286, 40));
    KVAmplifiersWidget *pPicker = m_pLayout->amplifierPicker();
    QTRY_VERIFY(pPicker->isVisible());
    EditorTestFixture::grab(pPicker, QStringLiteral("amp-picker"));
    QListWidget *pList = pPicker->listWidget();
    // value(0) gives a null pointer when no item matches, which the check below catches.
    QListWidgetItem *pRed = pList->findItems(QStringLiteral("Red Channel"), Qt::MatchExactly).value(0);
    QVERIFY(pRed);
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, pList->visualItemRect(pRed).center());
    QTRY_VERIFY(!pPicker->isVisible());
    // The model changes in the view at once.
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("REDCHAN"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(m_fixture.unitPreset()["fxc"]["2"]["fx"]["name"].asString()),
                              QStringLiteral("REDCHAN"), EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    // The model is still the same after the unit has replied, so the reply does not revert it, and
    // it stays in slot 2.
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("REDCHAN"));
    QCOMPARE(m_pLayout->amplifierView()->amp().slot, 2);
}

void TestAmpCabinetLayout::deletingTheAmplifierEmptiesTheView()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Del"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    QTest::mouseClick(m_pLayout->amplifierView(), Qt::LeftButton, {}, QPoint(286, 40));
    KVAmplifiersWidget *pPicker = m_pLayout->amplifierPicker();
    QTRY_VERIFY(pPicker->isVisible());
    QPushButton *pDelete = nullptr;
    // Every button in the picker must carry this object name; Delete is told apart by its text.
    for (QPushButton *pButton : pPicker->findChildren<QPushButton *>()) {
        QCOMPARE(pButton->objectName(), QStringLiteral("KVStorePresetButton"));
        if (pButton->text() == QLatin1String("Delete"))
            pDelete = pButton;
    }
    QVERIFY(pDelete);
    QTest::mouseClick(pDelete, Qt::LeftButton);
    // The view empties and the bypass button is disabled before the unit answers.
    QVERIFY(!m_pLayout->amplifierView()->hasAmp());
    QVERIFY(!m_pLayout->onBypassButton()->isEnabled());
    QVERIFY(!m_pLayout->isLedOn());
    // Removing the amplifier leaves two entries in the unit's chain.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_fixture.unitPreset()["fxc"].size()), 2, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    QVERIFY(!m_pLayout->amplifierView()->hasAmp());
    EditorTestFixture::grab(m_pLayout, QStringLiteral("amp-none"));

    // Picking one again adds it to the chain.
    QTest::mouseClick(m_pLayout->amplifierView(), Qt::LeftButton, {}, QPoint(286, 40));
    QTRY_VERIFY(pPicker->isVisible());
    QListWidget *pList = pPicker->listWidget();
    QListWidgetItem *pJazz = pList->findItems(QStringLiteral("Jazz Clean"), Qt::MatchExactly).value(0);
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, pList->visualItemRect(pJazz).center());
    // Picking an amplifier again brings the chain back to three entries.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_fixture.unitPreset()["fxc"].size()), 3, EditorTestFixture::kUnitTimeoutMs);
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_pLayout->amplifierView()->amp().address, QStringLiteral("JAZZ CLN"));
    QVERIFY(m_pLayout->onBypassButton()->isEnabled());
}

void TestAmpCabinetLayout::controlsHaveAccessibleNames()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Names"), {"SMOOTHOD", "DIGITAL", "CRYSTAL"})));
    for (QWidget *pWidget : m_pLayout->findChildren<QWidget *>()) {
        // A focus policy of zero is Qt::NoFocus, so only visible widgets that take focus must have
        // an accessible name. The class name is given as the failure message.
        if (!pWidget->isVisible() || !pWidget->focusPolicy())
            continue;
        QVERIFY2(!pWidget->accessibleName().isEmpty(), qPrintable(pWidget->metaObject()->className()));
    }
    QCOMPARE(m_pLayout->amplifierView()->knob(QStringLiteral("BASS"))->accessibleName(), QStringLiteral("BASS"));
    // The description shown for BASS in this preset is "5.5", and the level slider's is its value,
    // 70.
    QCOMPARE(m_pLayout->amplifierView()->knob(QStringLiteral("BASS"))->accessibleDescription(), QStringLiteral("5.5"));
    QCOMPARE(m_pLayout->presetLevelSlider()->accessibleDescription(), QStringLiteral("70"));

    QTest::mouseClick(m_pLayout->cabinetView(), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_VERIFY(m_pLayout->cabinetPicker()->isVisible());
    EditorTestFixture::grab(m_pLayout->cabinetPicker(), QStringLiteral("cabinet-picker"));
}

// The widgets need a full application object, which QTEST_MAIN creates.
QTEST_MAIN(TestAmpCabinetLayout)
#include "tst_ampcabinetlayout.moc"
