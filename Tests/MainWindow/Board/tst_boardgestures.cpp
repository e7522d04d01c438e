// Gestures on the editor as a user makes them, against kv740-sim on a pseudo-terminal:
// press, move and release go to the window as the window system delivers them, a double
// click comes from two clicks within the platform's interval, and a drag is carried over
// the real widgets under the pointer (offscreen has no drag system: the drag runner
// plays its part, sending the drag events to the widget that takes drops there, as
// QWidgetWindow does). Each row says what must and what must not go out to the unit.
#include "ampcabinetlayout.h"
#include "ampwidget.h"
#include "cabinetwidget.h"
#include "kvcabinetswidget.h"
#include "dragplayer.h"
#include "kvvalueslider.h"
#include "editortestfixture.h"
#include "footswitchlayout.h"
#include "footswitchwidget.h"
#include "kvpedalbinwidget.h"
#include "kvstompboxandexpressionwidget.h"
#include "kvpedalgroupwidget.h"
#include "kvpedalsholderwidget.h"
#include "kvpedalzoomedwidget.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStyleHints>
#include <QVBoxLayout>

#include <functional>

class TestBoardGestures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void gesture_data();
    void gesture();
    void unknownModelsAreDrawnPlainAndEditable();
    void paletteAndCabinetPickerFitInTheWindow();

private:
    QPoint inWindow(QWidget *pWidget, const QPoint &point) const { return pWidget->mapTo(m_pWindow, point); }
    QPoint pedalPoint(int iRow) const;
    /// Presses at from, moves a little there (the drag starts) and carries the drag
    /// through the points to the last one, where the button is let go. whileHeld runs
    /// between the press and the first move.
    void dragAlong(const QPoint &from, const QList<QPoint> &points, const std::function<void()> &whileHeld = {});
    void click(const QPoint &point);

    EditorTestFixture m_fixture;
    QWidget *m_pWindow = nullptr;
    PedalLayout *m_pBoard = nullptr;
    AmpCabinetLayout *m_pAmp = nullptr;
    FootSwitchLayout *m_pSwitches = nullptr;
};

void TestBoardGestures::initTestCase()
{
    QVERIFY(m_fixture.setUpResources());
    // The unit knows two models the editor's catalogue does not, as a newer firmware would.
    QVERIFY(m_fixture.startUnit({QStringLiteral("--extra-model"), QStringLiteral("NEWVERB:10:DECAY=40/150,TONE=120/200"),
                                 QStringLiteral("--extra-model"), QStringLiteral("NEWAMP:6:GAIN=50,CABINET=2/99"),
                                 QStringLiteral("--extra-model"), QStringLiteral("NEWDLY:9:TIME=300/2000")}));
    // The editor's three areas as the main window stacks them, at its size.
    m_pWindow = new QWidget;
    m_pWindow->setObjectName(QStringLiteral("KVMainWindow")); // the editor's look
    m_pWindow->setFixedSize(1262 - 195, 690);
    auto *pColumn = new QVBoxLayout(m_pWindow);
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(0);
    m_pAmp = AmpCabinetLayout::instance();
    m_pBoard = PedalLayout::instance();
    m_pSwitches = FootSwitchLayout::instance();
    auto *pControllers = new KVStompBoxAndExpressionWidget(m_pWindow);
    pControllers->setFixedHeight(170);
    pColumn->addWidget(m_pAmp);
    pColumn->addWidget(m_pBoard);
    pColumn->addWidget(pControllers);
    connect(m_pAmp, &AmpCabinetLayout::ampOnBypassClicked, m_fixture.manager(),
            &KVCommunicationManager::onSliderValueChanged);
    connect(m_pSwitches, &FootSwitchLayout::footSwitchClicked, m_pAmp, &AmpCabinetLayout::onFootSwitchClicked);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
}

void TestBoardGestures::cleanupTestCase()
{
    PedalLayout::setDragRunner(nullptr);
    // The views outlive the window, as they outlive the main window.
    for (QWidget *pView : {static_cast<QWidget *>(m_pAmp), static_cast<QWidget *>(m_pBoard),
                           static_cast<QWidget *>(m_pSwitches)})
        pView->setParent(nullptr);
    delete m_pWindow;
    m_fixture.manager()->unsubscribe();
    QVERIFY(m_fixture.waitIdle());
    QVERIFY(m_fixture.stopUnit());
}

QPoint TestBoardGestures::pedalPoint(int iRow) const
{
    PedalsListWidget *pList = m_pBoard->list();
    // On the name plate, clear of the knobs and the foot switch.
    return inWindow(pList->viewport(), pList->visualItemRect(pList->item(iRow)).center() + QPoint(0, 40));
}

void TestBoardGestures::click(const QPoint &point)
{
    QTest::mouseClick(m_pWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

void TestBoardGestures::dragAlong(const QPoint &from, const QList<QPoint> &points,
                                  const std::function<void()> &whileHeld)
{
    DragPlayer player(m_pWindow, points);
    PedalLayout::setDragRunner([&player](QDrag *pDrag) { return player.play(pDrag); });
    QWindow *pWindow = m_pWindow->windowHandle();
    QTest::mousePress(pWindow, Qt::LeftButton, Qt::NoModifier, from);
    if (whileHeld)
        whileHeld();
    QTest::mouseMove(pWindow, from + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseRelease(pWindow, Qt::LeftButton, Qt::NoModifier, m_pWindow->rect().contains(points.last())
                                                                      ? points.last()
                                                                      : from);
    PedalLayout::setDragRunner(nullptr);
}

void TestBoardGestures::gesture_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("mustSend");    // each pattern matches one request at least
    QTest::addColumn<QStringList>("mustNotSend"); // no request matches any of these
    const QString dc = QStringLiteral("^\\[\"dc\"");
    const QString anything = QStringLiteral(".");
    QTest::newRow("pedal onto foot switch B")
        << "footswitch" << QStringList{"\"ctrlB\":\\{\"LNK\":\"../../fxc/1/ENABLE\"\\}"} << QStringList{dc};
    QTest::newRow("double click on a pedal") << "doubleclick" << QStringList() << QStringList{anything};
    QTest::newRow("click on a pedal") << "click" << QStringList() << QStringList{anything};
    QTest::newRow("pedal onto the INPUT caption") << "input" << QStringList() << QStringList{anything};
    QTest::newRow("pedal onto the OUTPUT caption") << "output" << QStringList() << QStringList{anything};
    QTest::newRow("pedal onto the amplifier") << "amplifier" << QStringList() << QStringList{anything};
    QTest::newRow("pedal outside the window") << "outside" << QStringList() << QStringList{anything};
    QTest::newRow("pedal onto the removal target")
        << "bin" << QStringList{"^\\[\"dc\",\\d+,\"preset/fxc/1\"\\]"} << QStringList{"\"ssc\""};
    // The unit's reload of the preset comes while the button is down on the pedal.
    QTest::newRow("pedal held through a reload, onto the removal target")
        << "reloadbin" << QStringList{"^\\[\"dc\",\\d+,\"preset/fxc/1\"\\]"} << QStringList();
    QTest::newRow("palette model between the first two pedals")
        << "insert" << QStringList{"^\\[\"ssc\",\\d+,\"preset/fxc\",\\{\"1\":\\{.*\"name\":\"ROOM\""}
        << QStringList{dc, "\"shc\""};
    QTest::newRow("amplifier lever") << "lever"
                                     << QStringList{"^\\[\"sp\",\\d+,\"preset/fxc/2/ENABLE\",0\\]"}
                                     << QStringList{dc, "\"ssc\""};
}

void TestBoardGestures::gesture()
{
    QFETCH(QString, gesture);
    QFETCH(QStringList, mustSend);
    QFETCH(QStringList, mustNotSend);

    // Wah, overdrive, the amplifier, a delay: rows 0, 1 and 2 of the list, the
    // amplifier at chain position 2, the empty slot in row 3.
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Gestures"),
                                                           {"CLAS WAH", "SMOOTHOD", "CRYSTAL", "DIGITAL"})));
    PedalsListWidget *pList = m_pBoard->list();
    QTRY_VERIFY_WITH_TIMEOUT(pList->count() == 4 && pList->slotAt(1)->pedal()->address == QLatin1String("SMOOTHOD") &&
                                 pList->slotAt(1)->chainPosition() == 1,
                             10000);
    QTRY_VERIFY(m_pAmp->amplifierView()->hasAmp());
    QCOMPARE(m_pBoard->ampPosition(), 2);
    m_pBoard->zoomedWidget()->hide();
    m_fixture.clearSent();
    const QString strSecond = pList->slotAt(1)->pedal()->displayName;
    QStringList after = {"CLAS WAH", "SMOOTHOD", "DIGITAL"};

    if (gesture == QLatin1String("footswitch")) {
        FootSwitchWidget *pB = m_pSwitches->footSwitch(2);
        dragAlong(pedalPoint(1), {pedalPoint(2), inWindow(pB, pB->rect().center())});
        QVERIFY(pB->isAssigned());
    } else if (gesture == QLatin1String("doubleclick")) {
        // Two clicks within the platform's interval; the window system makes the second
        // one a double click.
        QVERIFY(QGuiApplication::styleHints()->mouseDoubleClickInterval() > 0);
        QTest::mouseDClick(m_pWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, pedalPoint(1));
        QVERIFY(m_pBoard->zoomedWidget()->isVisible());
        QCOMPARE(m_pBoard->zoomedWidget()->chainPedal(), pList->pedalAt(1));
        QVERIFY(!m_pBoard->palette()->isVisible());
    } else if (gesture == QLatin1String("click")) {
        click(pedalPoint(1));
        QCOMPARE(pList->currentRow(), 1);
        QVERIFY(!m_pBoard->palette()->isVisible());
    } else if (gesture == QLatin1String("input") || gesture == QLatin1String("output")) {
        QLabel *pCaption = gesture == QLatin1String("input") ? m_pBoard->inputCaption() : m_pBoard->outputCaption();
        dragAlong(pedalPoint(1), {inWindow(pCaption, pCaption->rect().center())});
    } else if (gesture == QLatin1String("amplifier")) {
        ampWidget *pAmp = m_pAmp->amplifierView();
        dragAlong(pedalPoint(1), {inWindow(pAmp, pAmp->rect().center())});
    } else if (gesture == QLatin1String("outside")) {
        dragAlong(pedalPoint(1), {pedalPoint(2), QPoint(m_pWindow->width() + 40, -30)});
    } else if (gesture == QLatin1String("bin") || gesture == QLatin1String("reloadbin")) {
        QWidget *pBin = m_pBoard->removalTarget();
        QVERIFY(!pBin->isVisible());
        std::function<void()> whileHeld;
        if (gesture == QLatin1String("reloadbin")) {
            whileHeld = [this] {
                QVERIFY(m_fixture.loadPreset(m_fixture.unitPreset()));
                QTest::qWait(1100); // two board ticks
            };
        }
        // The target shows when the pedal leaves its slot, under the marker row's middle.
        dragAlong(pedalPoint(1), {pedalPoint(2), inWindow(pBin->parentWidget(), pBin->geometry().center())},
                  whileHeld);
        after = QStringList{"CLAS WAH", "DIGITAL"};
        QVERIFY(m_pBoard->notice()->isVisible());
        QVERIFY2(m_pBoard->notice()->text().contains(strSecond), qPrintable(m_pBoard->notice()->text()));
        QVERIFY(m_pBoard->notice()->text().contains(QLatin1String("Ctrl+Z")));
    } else if (gesture == QLatin1String("insert")) {
        click(inWindow(pList->viewport(), pList->visualItemRect(pList->item(3)).center()));
        KVPedalsHolderWidget *pPalette = m_pBoard->palette();
        QVERIFY(pPalette->isVisible());
        QVERIFY(m_pWindow->rect().contains(pPalette->geometry()));
        pPalette->openGroup(EffectReverb);
        KVPedalGroupWidget *pGroup = pPalette->group(EffectReverb);
        int iRoom = 0;
        while (pGroup->model(iRoom) && pGroup->model(iRoom)->address != QLatin1String("ROOM"))
            ++iRoom;
        QVERIFY(pGroup->model(iRoom));
        const QPoint from = inWindow(pGroup->viewport(), pGroup->visualItemRect(pGroup->item(iRoom)).center());
        // Between the wah and the overdrive: the gap at the slots' shared edge.
        const QPoint gap = inWindow(pList->viewport(), QPoint(PedalWidget::kSlotWidth + 5, 90));
        dragAlong(from, {pedalPoint(2), gap});
        after = QStringList{"CLAS WAH", "ROOM", "SMOOTHOD", "DIGITAL"};
    } else if (gesture == QLatin1String("lever")) {
        QVERIFY(m_pAmp->isLedOn());
        QVERIFY(m_pAmp->amplifierView()->isPowerLampOn());
        QAbstractButton *pLever = m_pAmp->onBypassLever();
        click(inWindow(pLever, pLever->rect().center()));
        QVERIFY(!m_pAmp->isLedOn());
        QVERIFY(!m_pAmp->onBypassButton()->isChecked());
        QVERIFY(!m_pAmp->amplifierView()->isPowerLampOn());
        QVERIFY(m_pAmp->amplifierView()->powerLamp()->isVisible());
    }
    QVERIFY(!m_pBoard->removalTarget()->isVisible());

    // Three scheduler ticks for anything the gesture queued.
    QTest::qWait(1600);
    QVERIFY(m_fixture.waitIdle());
    const QStringList sent = m_fixture.sent();
    for (const QString &strPattern : mustSend) {
        const QRegularExpression pattern(strPattern);
        QVERIFY2(!sent.filter(pattern).isEmpty(), qPrintable(strPattern + QStringLiteral(" not in ") + sent.join(' ')));
    }
    for (const QString &strPattern : mustNotSend) {
        const QRegularExpression pattern(strPattern);
        QVERIFY2(sent.filter(pattern).isEmpty(), qPrintable(sent.filter(pattern).join(' ')));
    }
    // The board and the unit agree on the chain.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pBoard->list()->slotAt(0)->isEmptySlot(), 5000);
    QStringList shown;
    for (int i = 0; i < pList->count(); ++i) {
        if (!pList->slotAt(i)->isEmptySlot())
            shown << pList->slotAt(i)->pedal()->address;
    }
    QCOMPARE(shown, after);
    const Json::Value unit = m_fixture.unitPreset();
    QStringList onUnit;
    for (int i = 0; unit["fxc"].isMember(std::to_string(i)); ++i) {
        const QString strModel = QString::fromStdString(unit["fxc"][std::to_string(i)]["fx"]["name"].asString());
        if (strModel != QLatin1String("CRYSTAL"))
            onUnit << strModel;
    }
    QCOMPARE(onUnit, after);
    m_pBoard->zoomedWidget()->hide();
}

void TestBoardGestures::unknownModelsAreDrawnPlainAndEditable()
{
    Json::Value preset = EditorTestFixture::preset(QStringLiteral("Newer"), {"NEWVERB", "SMOOTHOD", "NEWAMP", "DIGITAL"});
    preset["fxc"]["0"]["fx"]["DECAY"] = 40;
    preset["fxc"]["0"]["fx"]["TONE"] = 120;
    preset["fxc"]["2"]["fx"]["GAIN"] = 50;
    preset["fxc"]["2"]["fx"]["CABINET"] = 2;
    QVERIFY(m_fixture.loadPreset(preset));
    m_fixture.clearSent(); // what follows the load: the unit's answers drawn, nothing sent
    PedalsListWidget *pList = m_pBoard->list();
    QTRY_VERIFY_WITH_TIMEOUT(pList->count() == 4 && pList->slotAt(0)->pedal()->address == QLatin1String("NEWVERB"),
                             10000);
    // A plain pedal with the unit's device name and one control per parameter, raw values.
    PedalWidget *pPedal = pList->pedalAt(0);
    QVERIFY(pPedal->pedal()->unknownModel);
    QCOMPARE(pPedal->accessibleName(), QStringLiteral("NEWVERB"));
    auto *pDecay = qobject_cast<KVValueSlider *>(pPedal->control(QStringLiteral("DECAY")));
    auto *pTone = qobject_cast<KVValueSlider *>(pPedal->control(QStringLiteral("TONE")));
    QVERIFY(pDecay && pTone);
    QCOMPARE(pDecay->value(), 40);
    QCOMPARE(pDecay->maximum(), 99);  // nothing larger seen
    QCOMPARE(pTone->value(), 120);
    QCOMPARE(pTone->maximum(), 120);  // up to the largest value seen
    QVERIFY(pPedal->control(QStringLiteral("ENABLE")));
    // The amplifier the catalogue does not know: a plain face with its knob.
    QTRY_VERIFY(m_pAmp->amplifierView()->hasAmp());
    QCOMPARE(m_pAmp->amplifierView()->amp().address, QStringLiteral("NEWAMP"));
    QAbstractSlider *pGain = m_pAmp->amplifierView()->knob(QStringLiteral("GAIN"));
    QVERIFY(pGain);
    QCOMPARE(pGain->value(), 50);
    QVERIFY(!m_pAmp->amplifierView()->knob(QStringLiteral("CABINET")));
    QCOMPARE(m_pBoard->ampPosition(), 2);
    EditorTestFixture::grab(m_pWindow, QStringLiteral("board-unknown-model"));

    // Nothing about them goes out on its own.
    QTest::qWait(1600);
    QVERIFY(m_fixture.waitIdle());
    const QRegularExpression written(QStringLiteral("^\\[\"(sp|ssc|dc|shc)\""));
    QVERIFY2(m_fixture.sent().filter(written).isEmpty(), qPrintable(m_fixture.sent().join(' ')));

    // A change made on the editor reaches the unit.
    QApplication::setActiveWindow(m_pWindow);
    pDecay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pDecay, Qt::Key_Up);
    QCOMPARE(pDecay->value(), 41);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.unitPreset()["fxc"]["0"]["fx"]["DECAY"].asInt(), 41, 10000);
    // One from the unit beyond the range widens it, and is not sent back.
    m_fixture.clearSent();
    QCOMPARE(m_fixture.control(QStringLiteral("knob preset/fxc/0/fx/DECAY 140")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pList->pedalAt(0)->parameterValue(QStringLiteral("DECAY")), 140, 10000);
    QVERIFY(qobject_cast<KVValueSlider *>(pList->pedalAt(0)->control(QStringLiteral("DECAY")))->maximum() >= 140);
    QTest::qWait(1600);
    QVERIFY(m_fixture.sent().filter(QStringLiteral("DECAY")).isEmpty());

    // The chain still moves around it.
    dragAlong(pedalPoint(0), {pedalPoint(1)});
    QVERIFY(m_fixture.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(pList->slotAt(0)->pedal()->address == QLatin1String("SMOOTHOD") &&
                                 pList->slotAt(1)->pedal()->address == QLatin1String("NEWVERB"),
                             10000);
    const Json::Value unit = m_fixture.unitPreset();
    QCOMPARE(QString::fromStdString(unit["fxc"]["0"]["fx"]["name"].asString()), QStringLiteral("SMOOTHOD"));
    QCOMPARE(QString::fromStdString(unit["fxc"]["1"]["fx"]["name"].asString()), QStringLiteral("NEWVERB"));
    QCOMPARE(unit["fxc"]["1"]["fx"]["DECAY"].asInt(), 140);

    // The player turns the unit's model selector to one the catalogue lacks: the slot is
    // read again and drawn plainly, and nothing is written.
    m_fixture.clearSent();
    QCOMPARE(m_fixture.control(QStringLiteral("model 3 NEWDLY")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(pList->slotAt(2)->pedal()->address == QLatin1String("NEWDLY"), 10000);
    QVERIFY(pList->slotAt(2)->pedal()->unknownModel);
    auto *pTime = qobject_cast<KVValueSlider *>(pList->pedalAt(2)->control(QStringLiteral("TIME")));
    QVERIFY(pTime);
    QCOMPARE(pTime->value(), 300);
    QCOMPARE(pTime->maximum(), 300);
    QVERIFY(m_fixture.waitIdle());
    QVERIFY2(m_fixture.sent().filter(written).isEmpty(), qPrintable(m_fixture.sent().join(' ')));
}

void TestBoardGestures::paletteAndCabinetPickerFitInTheWindow()
{
    QVERIFY(m_fixture.loadPreset(EditorTestFixture::preset(QStringLiteral("Pickers"),
                                                           {"CLAS WAH", "SMOOTHOD", "CRYSTAL", "DIGITAL"})));
    PedalsListWidget *pList = m_pBoard->list();
    QTRY_VERIFY_WITH_TIMEOUT(pList->count() == 4 && pList->slotAt(3)->isEmptySlot(), 10000);
    click(inWindow(pList->viewport(), pList->visualItemRect(pList->item(3)).center()));
    KVPedalsHolderWidget *pPalette = m_pBoard->palette();
    QVERIFY(pPalette->isVisible());
    QVERIFY(m_pWindow->rect().contains(pPalette->geometry()));
    // Thumbnails at their own size, not squeezed: the open group shows whole names.
    KVPedalGroupWidget *pGroup = pPalette->group(pPalette->openType());
    QVERIFY(pGroup->isVisible());
    QVERIFY(pGroup->height() >= 134);
    EditorTestFixture::grab(m_pWindow, QStringLiteral("board-palette"));
    QTest::mouseClick(pPalette->findChild<QPushButton *>(QStringLiteral("KVPedalsHolderWidgetCloseButton")),
                      Qt::LeftButton);
    QVERIFY(!pPalette->isVisible());

    QTRY_VERIFY(m_pAmp->amplifierView()->hasAmp());
    QWidget *pCabinet = m_pAmp->cabinetView();
    click(inWindow(pCabinet, pCabinet->rect().center()));
    QWidget *pPicker = static_cast<QWidget *>(m_pAmp->cabinetPicker());
    QTRY_VERIFY(pPicker->isVisible());
    const QRect window(m_pWindow->mapToGlobal(QPoint(0, 0)), m_pWindow->size());
    QVERIFY2(window.contains(pPicker->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(pPicker->x()).arg(pPicker->y()).arg(pPicker->width())
                            .arg(pPicker->height())));
    const QString strDir = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR"));
    if (!strDir.isEmpty()) {
        // The picker is a window of its own: drawn into the editor's picture where it sits.
        QPixmap shot = m_pWindow->grab();
        QPainter painter(&shot);
        painter.drawPixmap(pPicker->mapToGlobal(QPoint(0, 0)) - window.topLeft(), pPicker->grab());
        painter.end();
        shot.save(strDir + QStringLiteral("/board-cabinet-picker.png"));
    }
    pPicker->hide();
}

QTEST_MAIN(TestBoardGestures)
#include "tst_boardgestures.moc"
