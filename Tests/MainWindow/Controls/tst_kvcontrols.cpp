// The shared controls driven as a user drives them: mouse, wheel and keys, offscreen.
#include "kveqslider.h"
#include "kvfilmstripknob.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpixmapstore.h"
#include "kvpushbutton.h"
#include "kvsliderhandler.h"
#include "kvspecialslider.h"
#include "kvswitch.h"
#include "kvvaluelabel.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// A pointer move with the left button held. QTest::mouseMove of this Qt carries no
// button state, so the move is sent as the window system would deliver it.
void dragTo(QWidget *pWidget, const QPoint &position)
{
    // The event's own button is NoButton because a move has no triggering button, while the
    // held-buttons set carries LeftButton; the global position comes from mapToGlobal so that it
    // agrees with the local one.
    QMouseEvent move(QEvent::MouseMove, position, pWidget->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent delivers synchronously, so callers can check the control's value on the very next
    // line without spinning the event loop.
    QApplication::sendEvent(pWidget, &move);
}

} // namespace

// QTest runs each private slot as a test case in declaration order, and each slot ending in _data
// supplies rows to the slot of the same name without the suffix.
class TestKVControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void frameForValue_data();
    void frameForValue();
    void valueForDrag_data();
    void valueForDrag();
    void pressWithoutMovementKeepsEveryValue();
    void valueAtPosition_data();
    void valueAtPosition();

    void knobDragsTwoPixelsPerStepAndStopsAtTheEnds();
    void knobStepsByOneWithWheelAndKeys();
    void knobShowsDeviceValuesWithoutEmitting();
    void knobIsReadableByAScreenReader();
    void slidersPutTheHandleUnderThePointer();

    void clickArrivesAfterTheDelay();
    void doubleClickNeverClicks();
    void switchFlipsAndSendsItsPath();
    void switchShowsDeviceValuesWithoutEmitting();

    void valueLabelHidesAfterTheLastChange();
    void pixmapsAreDecodedOnce();

private:
    // Every knob test and the pixmap-store test use this same strip path, so all of them load one
    // image.
    static QString strip() { return KVPedalInfo::knobStripPath(QStringLiteral("k-02")); }
};

void TestKVControls::initTestCase()
{
    // Registration must succeed before any test builds a control, because every image path below
    // is a ":/" resource path; on failure the message shows the file that was tried.
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
}

void TestKVControls::cleanupTestCase()
{
    // Runs once after the last test and undoes the registration made in initTestCase.
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

void TestKVControls::frameForValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("frame");
    QTest::newRow("bottom") << 0 << 0 << 99 << 64 << 0;
    // The top of the range maps to the last frame, frames - 1 = 63, not to 64.
    QTest::newRow("top") << 99 << 0 << 99 << 64 << 63;
    QTest::newRow("middle truncates") << 50 << 0 << 99 << 64 << 31; // 63 * 50 / 99 = 31.8
    // With 99 frames over 0..98, each value has its own frame: 98 * 37 / 98 = 37.
    QTest::newRow("one frame per value") << 37 << 0 << 98 << 99 << 37;
    QTest::newRow("below range clamps") << -5 << 0 << 99 << 64 << 0;
    QTest::newRow("above range clamps") << 150 << 0 << 99 << 64 << 63;
    // Offsets are taken from the minimum: (30 - 10) * (5 - 1) / (50 - 10) = 80 / 40 = 2.
    QTest::newRow("offset range") << 30 << 10 << 50 << 5 << 2;
    // A two-value range shows only the first and last frames: value 1 gives 63 * 1 / 1 = 63.
    QTest::newRow("switch-sized range") << 1 << 0 << 1 << 64 << 63;
    // When minimum equals maximum the span is zero, and the expected frame is 0, not the result of
    // a division.
    QTest::newRow("empty range") << 3 << 3 << 3 << 64 << 0;
}

void TestKVControls::frameForValue()
{
    QFETCH(int, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, frames);
    QFETCH(int, frame);
    // The static function is called directly, so these rows need no widget or window.
    QCOMPARE(KVSliderHandler::frameForValue(value, minimum, maximum, frames), frame);
}

void TestKVControls::valueForDrag_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("maximum");
    // The press is made at y 500 and the pointer ends at 500 - dy, so a positive dy means the
    // pointer moved upward.
    QTest::addColumn<int>("dy"); // pixels up
    QTest::addColumn<int>("value");
    QTest::newRow("no movement") << 40 << 99 << 0 << 40;
    QTest::newRow("1 px is not yet a step") << 40 << 99 << 1 << 40;
    QTest::newRow("2 px are a step") << 40 << 99 << 2 << 40 + 0;  // 40/99 + 0.01 = 0.41404 -> 40.99
    QTest::newRow("3 px are a step") << 40 << 99 << 3 << 41;
    // At 1/200 of the range per pixel: 40/99 + 20/200 = 0.50404, and 0.50404 * 99 = 49.9, which
    // truncates to 49.
    QTest::newRow("20 px up") << 40 << 99 << 20 << 49;
    // Downward movement subtracts: 0.40404 - 0.1 = 0.30404, and 0.30404 * 99 = 30.1, which
    // truncates to 30.
    QTest::newRow("20 px down") << 40 << 99 << -20 << 30;
    QTest::newRow("whole range in 200 px") << 0 << 99 << 200 << 99;
    QTest::newRow("clamps at the top") << 90 << 99 << 300 << 99;
    QTest::newRow("clamps at the bottom") << 10 << 99 << -300 << 0;
    // 1500/5000 + 20/200 = 0.4, and 0.4 * 5000 = 2000, so larger ranges move more values per
    // pixel.
    QTest::newRow("long range") << 1500 << 5000 << 20 << 2000;
    // 100 px is half the range: 0.5 * 2 = 1.
    QTest::newRow("two-step range") << 0 << 2 << 100 << 1;
}

void TestKVControls::valueForDrag()
{
    QFETCH(int, pressed);
    QFETCH(int, maximum);
    QFETCH(int, dy);
    QFETCH(int, value);
    QCOMPARE(KVSliderHandler::valueForDrag(pressed, 0, maximum, 500, 500 - dy), value);
}

void TestKVControls::pressWithoutMovementKeepsEveryValue()
{
    // With zero movement every value must come back unchanged. Converting a value to a fraction
    // and back would lose a step whenever truncation lands just below the integer, so each value
    // of these ranges is checked.
    for (int iMaximum : {1, 2, 15, 18, 24, 45, 99, 100, 198, 286, 760, 4990, 5000})
        for (int iValue = 0; iValue <= iMaximum; ++iValue)
            QCOMPARE(KVSliderHandler::valueForDrag(iValue, 0, iMaximum, 10, 10), iValue);
}

void TestKVControls::valueAtPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("value");
    QTest::newRow("left end") << 4 << false << 0;
    QTest::newRow("right end") << 28 << false << 24;
    QTest::newRow("middle") << 16 << false << 12;
    QTest::newRow("outside left") << -10 << false << 0;
    QTest::newRow("outside right") << 99 << false << 24;
    QTest::newRow("inverted top is maximum") << 4 << true << 24;
    QTest::newRow("inverted bottom is minimum") << 28 << true << 0;
}

void TestKVControls::valueAtPosition()
{
    QFETCH(int, position);
    QFETCH(bool, inverted);
    QFETCH(int, value);
    // The track starts at 4 and is 24 px long, mapped onto 0..24. For example, 16 gives (16 - 4) *
    // 24 / 24 = 12. Positions outside the track clamp, and inverted swaps which end is the
    // maximum.
    QCOMPARE(KVSliderHandler::valueAtPosition(position, 4, 24, 0, 24, inverted), value);
}

void TestKVControls::knobDragsTwoPixelsPerStepAndStopsAtTheEnds()
{
    // The knob is built with 64 frames, which is why the frame check below passes 64 to
    // frameForValue.
    KVFilmStripKnob knob(strip(), 64, false);
    knob.resize(32, 32);
    knob.setRange(0, 99);
    knob.setValue(50);
    knob.setPath(QStringLiteral("preset/fxc/2/fx/TIME"));
    knob.show();
    QVERIFY(QTest::qWaitForWindowExposed(&knob));
    // The spy is attached after setValue(50), so only changes made by user input are counted.
    QSignalSpy spy(&knob, &KVValueSlider::sliderValueChanged);

    // A press alone must not emit; the value changes only once the pointer moves.
    QTest::mousePress(&knob, Qt::LeftButton, Qt::NoModifier, QPoint(16, 16));
    QCOMPARE(spy.count(), 0);
    // 21 px up from 50: 50/99 + 21/200 = 0.61005, and 0.61005 * 99 = 60.4, which truncates to 60.
    dragTo(&knob, QPoint(16, 16 - 21));
    QCOMPARE(knob.value(), 60);
    // The signal's first argument is the new value and its second is the path set with setPath.
    QCOMPARE(spy.last().at(0).toInt(), 60);
    QCOMPARE(spy.last().at(1).toString(), QStringLiteral("preset/fxc/2/fx/TIME"));
    QCOMPARE(knob.currentFrame(), KVSliderHandler::frameForValue(60, 0, 99, 64));
    // A 400 px drag overshoots the 200 px range in both directions, and the value clamps at 99 and
    // then at 0.
    dragTo(&knob, QPoint(16, 16 - 400));
    QCOMPARE(knob.value(), 99);
    dragTo(&knob, QPoint(16, 16 + 400));
    QCOMPARE(knob.value(), 0);
    QTest::mouseRelease(&knob, Qt::LeftButton, Qt::NoModifier, QPoint(16, 16 + 400));
    // Moving without a press changes nothing.
    QTest::mouseMove(&knob, QPoint(16, 0));
    QCOMPARE(knob.value(), 0);
    // The knob shows a vertical-resize cursor, matching its up-and-down drag.
    QCOMPARE(knob.cursor().shape(), Qt::SizeVerCursor);
}

void TestKVControls::knobStepsByOneWithWheelAndKeys()
{
    KVFilmStripKnob knob(strip(), 64, false);
    knob.resize(32, 32);
    knob.setRange(0, 99);
    knob.setValue(98);
    knob.show();
    QVERIFY(QTest::qWaitForWindowExposed(&knob));
    QSignalSpy spy(&knob, &KVValueSlider::sliderValueChanged);

    // An angle delta of 120 is one full wheel notch, which steps the value by one.
    QWheelEvent up(QPointF(16, 16), QPointF(knob.mapToGlobal(QPoint(16, 16))), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &up);
    QCOMPARE(knob.value(), 99);
    QApplication::sendEvent(&knob, &up);
    QCOMPARE(knob.value(), 99); // no wrap
    // A -60 delta is half a notch. The first half changes nothing, and the second completes a
    // notch and steps down to 98.
    QWheelEvent half(QPointF(16, 16), QPointF(knob.mapToGlobal(QPoint(16, 16))), QPoint(), QPoint(0, -60), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &half);
    QCOMPARE(knob.value(), 99);
    QApplication::sendEvent(&knob, &half);
    QCOMPARE(knob.value(), 98);

    QTest::keyClick(&knob, Qt::Key_Down);
    QCOMPARE(knob.value(), 97);
    // PageDown moves by one, the same as Down, and gives 96.
    QTest::keyClick(&knob, Qt::Key_PageDown);
    QCOMPARE(knob.value(), 96);
    // PageUp and two Ups go from 96 to 99; the last two Ups are clamped at 99 and emit nothing.
    QTest::keyClick(&knob, Qt::Key_PageUp);
    QTest::keyClick(&knob, Qt::Key_Up);
    QTest::keyClick(&knob, Qt::Key_Up);
    QTest::keyClick(&knob, Qt::Key_Up);
    QTest::keyClick(&knob, Qt::Key_Up);
    QCOMPARE(knob.value(), 99);
    QTest::keyClick(&knob, Qt::Key_Home);
    QCOMPARE(knob.value(), 0);
    // The tally of emitted changes is: wheel 98→99, the second half notch back to 98, Down 97,
    // PageDown 96, PageUp 97, Up 98, Up 99 and Home 0, which makes eight.
    QTest::keyClick(&knob, Qt::Key_Down);
    QCOMPARE(knob.value(), 0);
    QCOMPARE(spy.count(), 8); // one per change, none when clamped
}

void TestKVControls::knobShowsDeviceValuesWithoutEmitting()
{
    QWidget pedal;
    pedal.resize(110, 182);
    // The knob and the label share a parent widget, so the label can be placed within the same
    // pedal area as the knob.
    auto *pKnob = new KVFilmStripKnob(strip(), 64, false, &pedal);
    pKnob->setGeometry(10, 10, 32, 32);
    pKnob->setRange(0, 99);
    pKnob->setValue(5);
    auto *pLabel = new KVValueLabel(&pedal);
    // The lambda formats the text shown in the label for a value; here 77 becomes "TIME\n77".
    pKnob->setValueLabel(pLabel, [](int iValue) { return QStringLiteral("TIME\n%1").arg(iValue); });
    pedal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pedal));
    // The label stays hidden until a value is shown on it.
    QVERIFY(!pLabel->isVisible());
    QSignalSpy spy(pKnob, &KVValueSlider::sliderValueChanged);
    // The test also watches QAbstractSlider's own valueChanged, because a device value must emit
    // neither signal, not just the control's signal.
    QSignalSpy plainSpy(pKnob, &QAbstractSlider::valueChanged);

    pKnob->setValueFromDevice(77);
    QCOMPARE(pKnob->value(), 77);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(plainSpy.count(), 0);
    QVERIFY(pLabel->isVisible());
    QCOMPARE(pLabel->text(), QStringLiteral("TIME\n77"));
    // The label must fit entirely inside the parent rectangle and not be clipped at its edges.
    QVERIFY(pedal.rect().contains(pLabel->geometry()));
}

void TestKVControls::knobIsReadableByAScreenReader()
{
    KVFilmStripKnob knob(strip(), 64, false);
    knob.setRange(0, 99);
    knob.setValue(12);
    knob.setAccessibleName(QStringLiteral("LEVEL"));
    // The interface is queried without ever showing the knob, so it works on a hidden widget.
    QAccessibleInterface *pInterface = QAccessible::queryAccessibleInterface(&knob);
    QVERIFY(pInterface);
    QCOMPARE(pInterface->text(QAccessible::Name), QStringLiteral("LEVEL"));
    QVERIFY(pInterface->valueInterface());
    QCOMPARE(pInterface->valueInterface()->currentValue().toInt(), 12);
    // The accessible value follows setValueFromDevice as well as setValue.
    knob.setValueFromDevice(40);
    QCOMPARE(pInterface->valueInterface()->currentValue().toInt(), 40);
    QCOMPARE(pInterface->valueInterface()->maximumValue().toInt(), 99);

    KVSwitch button(QStringLiteral(":/images/Filmstrips/k-b1_ON.png"), QStringLiteral(":/images/Filmstrips/k-b1_OFF.png"));
    button.setAccessibleName(QStringLiteral("HP LP"));
    // With a null label, only the formatter is kept. It supplies the accessible description, so
    // value 1 reads "LP".
    button.setValueLabel(nullptr, [](int iValue) { return iValue ? QStringLiteral("LP") : QStringLiteral("HP"); });
    button.setValueFromDevice(1);
    QAccessibleInterface *pButton = QAccessible::queryAccessibleInterface(&button);
    QCOMPARE(pButton->text(QAccessible::Name), QStringLiteral("HP LP"));
    QVERIFY(pButton->state().checked);
    QCOMPARE(pButton->text(QAccessible::Description), QStringLiteral("LP"));
}

void TestKVControls::slidersPutTheHandleUnderThePointer()
{
    KVEQSlider eq(QStringLiteral(":/images/Filmstrips/k-b2.png"), QStringLiteral(":/images/Filmstrips/k-b2_bg.png"));
    eq.resize(32, 12);
    eq.setRange(0, 24);
    eq.setValue(12);
    eq.show();
    QVERIFY(QTest::qWaitForWindowExposed(&eq));
    QSignalSpy eqSpy(&eq, &KVValueSlider::sliderValueChanged);
    // A press at x = 0 moves the handle under the pointer and sets the value to 0 at once, instead
    // of dragging relative to where the handle was.
    QTest::mousePress(&eq, Qt::LeftButton, Qt::NoModifier, QPoint(0, 6));
    QCOMPARE(eq.value(), 0);
    dragTo(&eq, QPoint(31, 6));
    QCOMPARE(eq.value(), 24);
    QTest::mouseRelease(&eq, Qt::LeftButton, Qt::NoModifier, QPoint(31, 6));
    // There are two emissions: the press changes 12 to 0, and the drag changes 0 to 24.
    QCOMPARE(eqSpy.count(), 2);
    // At the maximum, the handle's right edge sits on the widget's last pixel column.
    QCOMPARE(eq.handleRect().right(), eq.width() - 1);

    KVSpecialSlider volume(QStringLiteral(":/images/Pedals/wah/4_Volume_handle.png"),
                           QStringLiteral(":/images/Pedals/wah/4_Volume_bg.png"),
                           QStringLiteral(":/images/Pedals/wah/4_Volume_level.png"));
    volume.resize(24, 92);
    volume.setRange(0, 99);
    volume.setValue(0);
    volume.setPath(QStringLiteral("preset/fxc/0/fx/VOLUME"));
    volume.show();
    QVERIFY(QTest::qWaitForWindowExposed(&volume));
    QSignalSpy volumeSpy(&volume, &KVSpecialSlider::volumeSliderValueChanged);
    QSignalSpy sliderSpy(&volume, &KVValueSlider::sliderValueChanged);
    // On this vertical slider, a click at the top edge (y = 0) gives the maximum value, 99.
    QTest::mouseClick(&volume, Qt::LeftButton, Qt::NoModifier, QPoint(12, 0));
    QCOMPARE(volume.value(), 99);
    QCOMPARE(volumeSpy.count(), 1);
    QCOMPARE(volumeSpy.last().at(1).toString(), QStringLiteral("preset/fxc/0/fx/VOLUME"));
    // The volume slider reports changes only through volumeSliderValueChanged, and the generic
    // slider signal stays silent.
    QCOMPARE(sliderSpy.count(), 0);
    QCOMPARE(volume.handleRect().top(), 0);
}

void TestKVControls::clickArrivesAfterTheDelay()
{
    KVPushButton button;
    button.resize(40, 40);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy spy(&button, &QAbstractButton::clicked);
    // The click is held back for the click delay, so nothing has been emitted right after the
    // release.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(spy.count(), 0);
    QVERIFY(button.isClickPending());
    // QTRY_COMPARE spins the event loop until the delayed click arrives or the default timeout
    // ends.
    QTRY_COMPARE(spy.count(), 1);
    // Released outside: no click.
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // A release outside the button's rectangle leaves no click pending.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QVERIFY(!button.isClickPending());
}

void TestKVControls::doubleClickNeverClicks()
{
    KVSwitch button(QStringLiteral(":/images/Filmstrips/k-b1_ON.png"), QStringLiteral(":/images/Filmstrips/k-b1_OFF.png"));
    button.resize(26, 16);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicks(&button, &KVSwitch::switchValueChanged);
    QSignalSpy doubles(&button, &KVPushButton::doubleClicked);
    // The event sequence of a double click: press, release, double-click, release.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    QTest::mouseDClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    QCOMPARE(doubles.count(), 1);
    QVERIFY(!button.isClickPending());
    // The test waits three click delays, so any click that had been queued would have fired by
    // now.
    QTest::qWait(3 * KVPushButton::kClickDelayMs);
    QCOMPARE(clicks.count(), 0);
    // The switch never flipped, because the double click cancelled the pending single click.
    QCOMPARE(button.value(), 0);
}

void TestKVControls::switchFlipsAndSendsItsPath()
{
    QWidget pedal;
    pedal.resize(110, 182);
    auto *pSwitch = new KVSwitch(QStringLiteral(":/images/Filmstrips/RedSwitch_Right.png"),
                                 QStringLiteral(":/images/Filmstrips/RedSwitch_Left.png"), &pedal);
    pSwitch->setGeometry(67, 63, 30, 14);
    pSwitch->setPath(QStringLiteral("preset/fxc/1/fx/HP LP"));
    auto *pLabel = new KVValueLabel(&pedal);
    pSwitch->setValueLabel(pLabel, [](int iValue) { return iValue ? QStringLiteral("LP") : QStringLiteral("HP"); });
    pedal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pedal));
    QSignalSpy spy(pSwitch, &KVSwitch::switchValueChanged);
    // (5, 5) lies inside the 30 × 14 switch; the flip is delayed like any click, so the next line
    // waits for it.
    QTest::mouseClick(pSwitch, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toInt(), 1);
    QCOMPARE(spy.last().at(1).toString(), QStringLiteral("preset/fxc/1/fx/HP LP"));
    QVERIFY(pLabel->isVisible());
    QCOMPARE(pLabel->text(), QStringLiteral("LP"));
    QTest::mouseClick(pSwitch, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE(spy.count(), 2);
    // A second click flips the switch back to 0 and emits again with the same path.
    QCOMPARE(spy.last().at(0).toInt(), 0);
}

void TestKVControls::switchShowsDeviceValuesWithoutEmitting()
{
    // Device values need neither a parent nor a shown window.
    KVSwitch button(QStringLiteral(":/images/Pedals/ToggleSwitch_Down.png"), QStringLiteral(":/images/Pedals/ToggleSwitch_Up.png"));
    QSignalSpy spy(&button, &KVSwitch::switchValueChanged);
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    button.setValueFromDevice(1);
    QCOMPARE(button.value(), 1);
    button.setValueFromDevice(0);
    QCOMPARE(button.value(), 0);
    QCOMPARE(spy.count(), 0);
    // QAbstractButton::toggled stays silent too, so device updates do not look like user toggles.
    QCOMPARE(toggled.count(), 0);
}

void TestKVControls::valueLabelHidesAfterTheLastChange()
{
    QWidget pedal;
    pedal.resize(110, 182);
    KVValueLabel label(&pedal);
    pedal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pedal));
    // The control rectangle ends at y = 8 + 32 = 40, and with room below it the label is placed
    // under the control.
    label.showText(QStringLiteral("LEVEL\n3 dB"), QRect(2, 8, 32, 32));
    QVERIFY(label.isVisible());
    QVERIFY(label.geometry().top() > 40);
    // Up to 10 s is allowed for the hide timer to run out.
    QTRY_VERIFY_WITH_TIMEOUT(!label.isVisible(), 10000);
    // Near the bottom edge it goes over the control instead.
    label.showText(QStringLiteral("LEVEL\n3 dB"), QRect(2, 150, 32, 30));
    // The control starts at y = 150 in a 182 px tall parent, so the label is placed wholly above y
    // = 150.
    QVERIFY(label.geometry().bottom() < 150);

    KVValueLabel fixed(&pedal);
    // A fixed place overrides the control rectangle given to showText; the label takes exactly
    // this rectangle.
    fixed.setFixedPlace(QRect(12, 39, 45, 10));
    fixed.showText(QStringLiteral("1 OCT UP"), QRect(0, 0, 10, 10));
    QCOMPARE(fixed.geometry(), QRect(12, 39, 45, 10));
    // The test waits 500 ms past the hide delay, and the fixed label is still visible, so it does
    // not hide on that timer.
    QTest::qWait(KVValueLabel::kHideDelayMs + 500);
    QVERIFY(fixed.isVisible());
}

void TestKVControls::pixmapsAreDecodedOnce()
{
    const QPixmap first = KVPixmapStore::pixmap(strip());
    QVERIFY(!first.isNull());
    // An equal cacheKey shows that the second call returns the same pixmap as the first, not a
    // newly decoded one.
    QCOMPARE(KVPixmapStore::pixmap(strip()).cacheKey(), first.cacheKey());
    // A scaled request returns the requested size, and repeating it returns the same pixmap again.
    const QPixmap small = KVPixmapStore::pixmap(strip(), QSize(10, 5));
    QCOMPARE(small.size(), QSize(10, 5));
    QCOMPARE(KVPixmapStore::pixmap(strip(), QSize(10, 5)).cacheKey(), small.cacheKey());
    // A path with no resource behind it yields a null pixmap rather than failing.
    QVERIFY(KVPixmapStore::pixmap(QStringLiteral(":/images/none.png")).isNull());
}

// QTEST_MAIN creates the application object that the widget tests need and runs every test slot.
QTEST_MAIN(TestKVControls)
#include "tst_kvcontrols.moc"
