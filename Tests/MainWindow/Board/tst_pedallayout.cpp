// The signal chain board driven as a user drives it: clicks, drags, double clicks and
// the palette, offscreen, on a session whose requests are collected instead of sent.
// Drags run through PedalLayout's drag runner, which here plays the window system:
// it delivers the drag-enter, drag-move and drop events at the pointer's target.
#include "kvcommunicationmanager.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpedalbinwidget.h"
#include "kvpedalgroupwidget.h"
#include "kvpedalsholderwidget.h"
#include "kvpedalzoomedwidget.h"
#include "kvpushbutton.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QMimeData>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

namespace {

// Sends one synthetic move straight to the widget, not through the window: the event's own button
// is NoButton, as for every move, while the held-buttons argument says the left button is down.
// The tests rely on a move like this, after a press, starting the drag, and on the drag and its
// runner having finished by the time the call returns.
void dragTo(QWidget *pWidget, const QPoint &position)
{
    QMouseEvent move(QEvent::MouseMove, position, pWidget->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pWidget, &move);
}

// Right-clicks at pos and chooses the menu entry that starts with strEntry.
void chooseFromContextMenu(QWidget *pWidget, const QPoint &pos, const QString &strEntry)
{
    // Queued before the context menu event is sent, so it can only fire from the event loop that
    // runs while the menu is open; QApplication::activePopupWidget() is then the menu. If no menu
    // is up, QVERIFY records the failure and returns from the lambda, not from the test.
    QTimer::singleShot(0, [strEntry] {
        auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(pMenu);
        for (QAction *pAction : pMenu->actions()) {
            if (pAction->text().startsWith(strEntry)) {
                // The first entry whose text starts with strEntry is taken, so a prefix such as
                // "Replace" is enough; the click lands in the middle of that entry.
                QTest::mouseClick(pMenu, Qt::LeftButton, Qt::NoModifier, pMenu->actionGeometry(pAction).center());
                return;
            }
        }
        // With no match the menu is closed first, so the loop it runs ends, and then the failure
        // names the entry that was missing.
        pMenu->close();
        QFAIL(qPrintable(strEntry));
    });
    // The Mouse reason, with a local and a global position, is what a right click delivers.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, pWidget->mapToGlobal(pos));
    QApplication::sendEvent(pWidget, &event);
}

// A preset with these models in chain order; "AMP" marks the amplifier's place.
QString presetText(const QStringList &models)
{
    // Built as JSON and written out as text, so it goes through the same text loading the session
    // uses for presets.
    Json::Value preset(Json::objectValue);
    preset["name"] = "Board";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    preset["fxc"] = Json::Value(Json::objectValue);
    for (int i = 0; i < models.size(); ++i) {
        Json::Value slot(Json::objectValue);
        // "AMP" becomes the CRYSTAL amplifier with CABINET 2. It takes a chain position like any
        // effect, so with {"CLAS WAH", "AMP", "DIGITAL"} the delay is at position 2.
        slot["fx"]["name"] = models.at(i) == QLatin1String("AMP") ? "CRYSTAL" : models.at(i).toStdString();
        if (models.at(i) == QLatin1String("AMP"))
            slot["fx"]["CABINET"] = 2;
        slot["ENABLE"] = 1;
        // Slots are keyed by chain position as text: "0", "1", and so on, in the order given.
        preset["fxc"][std::to_string(i)] = slot;
    }
    preset["ctrls"] = Json::Value(Json::objectValue);
    // FastWriter gives the whole preset on a single line.
    return QString::fromStdString(Json::FastWriter().write(preset));
}

} // namespace

// Each test gets a new session and a new board from init() and loses them in cleanup(). Requests
// are collected in m_sent instead of going out, and each is answered only when a test calls
// tick(), so a test can count what went out per tick.
class TestPedalLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void chainIsDrawnInOrderWithTheMarker();
    void nineEffectsLeaveNoEmptySlotAndDeletingBringsItBack();
    void paletteOffersEveryFamilyNotInTheChain();
    void paletteModelReplacesTheSlot();
    void deletingTheLastEffectShowsTheMessageAndSendsNothing();
    void deleteKeyOnAPedalRemovesIt();
    void pedalDrop_data();
    void pedalDrop();
    void dropAfterAnotherPresetLoadedIsIgnored();
    void pedalDroppedOnTheRemovalTargetIsDeleted();
    void markerDrag_data();
    void markerDrag();
    void knobDragReachesTheSessionAsOneChangePerTick();
    void knobTurnedOnTheUnitMovesWithoutEcho();
    void modelChangedOnTheUnitRedrawsOnlyItsSlot();
    void doubleClickOpensTheZoomedPedalAndNeverToggles();
    void zoomedPedalKeepsTheChainPedalInStep();

private:
    void load(const QStringList &models);
    void tick();
    QStringList sentSummaries() const;
    QPoint slotCentre(int iRow) const;
    // Drags the pedal in row iFrom and lets go at target (list viewport coordinates).
    Qt::DropAction dragPedal(int iFrom, const QPoint &target, QStringList *pFormats = nullptr);

    // Owned here and handed to the board; it is deleted after the board in cleanup().
    KVCommunicationManager *m_pManager = nullptr;
    PedalLayout *m_pBoard = nullptr;
    // Every message handed to the request sender since the last clear, in the order sent.
    QList<Json::Value> m_sent;
    // Callbacks of requests the unit has not answered yet; tick() answers all of them.
    QList<RequestCallback> m_pending;
};

// Runs once for all tests: the resources, the display tables and the pedal catalogue that the
// board and palette draw from.
void TestPedalLayout::initTestCase()
{
    // The resource path is printed if registering it fails.
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
}

void TestPedalLayout::cleanupTestCase()
{
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

void TestPedalLayout::init()
{
    m_sent.clear();
    m_pManager = new KVCommunicationManager;
    // With an interval of 0 and a probe that always answers connected, the scheduler never waits
    // on a real timer or link; tick() drives it by hand.
    m_pManager->setSchedulerInterval(0);
    m_pManager->setConnectionProbe([] { return true; });
    // Replaces the transport: a message and its callback are kept and nothing goes out. Until
    // tick() runs the callback, the request stays in flight.
    m_pManager->setRequestSender(
        [this](Json::Value &message, void *, RequestCallback callback, float) {
            m_sent.append(message);
            m_pending.append(callback);
        });
    // Shown at its size hint, so the row and marker positions the tests compute from 116 px slots
    // match what is drawn.
    m_pBoard = new PedalLayout(m_pManager);
    m_pBoard->resize(m_pBoard->sizeHint());
    m_pBoard->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pBoard));
}

void TestPedalLayout::cleanup()
{
    // Runners set by tests capture locals and the test object by reference; clearing the runner
    // here keeps a later drag from calling one whose captures are gone.
    PedalLayout::setDragRunner(nullptr);
    delete m_pBoard;
    delete m_pManager;
}

// One round as the unit would play it: every request in flight is acknowledged, then the scheduler
// runs once.
void TestPedalLayout::tick()
{
    // The unit takes the requests in flight, which lets the outbox send its next one.
    const QList<RequestCallback> pending = m_pending;
    m_pending.clear();
    for (RequestCallback callback : pending) {
        // Each acknowledgement is the same two-entry array, "ack" followed by 900.
        Json::Value ack(Json::arrayValue);
        ack.append("ack");
        ack.append(900);
        callback(std::make_unique<Json::Value>(ack), m_pManager);
    }
    // One scheduler pass per tick is what lets a test say how many requests one tick sends.
    m_pManager->onTimerCallback();
}

void TestPedalLayout::load(const QStringList &models)
{
    // The preset is loaded as text, as if the unit had sent it.
    QVERIFY(m_pManager->loadPresetFromText(presetText(models), 4, true));
    // The board is redrawn directly instead of waiting for its UI timer.
    m_pBoard->onTimerCallbackUpdateUI();
    // The dirty query the load queues, and whatever follows it, answered.
    for (int i = 0; i < 10 && (i == 0 || !m_pending.isEmpty()); ++i)
        tick();
    // Whatever the load sent is dropped, so each test sees only the requests its own gesture
    // makes.
    m_sent.clear();
}

// Verb and path of each message: ["dc", n, "preset/fxc/7"] becomes "dc preset/fxc/7". The third
// entry, a value or a list, is left out.
QStringList TestPedalLayout::sentSummaries() const
{
    QStringList summaries;
    for (const Json::Value &message : m_sent)
        summaries << QString::fromStdString(message[0].asString() + " " + message[2].asString());
    return summaries;
}

// In list viewport coordinates, the frame the press, the move and the drop events all use.
QPoint TestPedalLayout::slotCentre(int iRow) const
{
    return m_pBoard->list()->visualItemRect(m_pBoard->list()->item(iRow)).center();
}

Qt::DropAction TestPedalLayout::dragPedal(int iFrom, const QPoint &target, QStringList *pFormats)
{
    PedalsListWidget *pList = m_pBoard->list();
    // The runner delivers enter, move and drop to the list viewport, all at target, as the window
    // system would at the point of release.
    PedalLayout::setDragRunner([&](QDrag *pDrag) {
        if (pFormats)
            *pFormats = pDrag->mimeData()->formats();
        QDragEnterEvent enter(target, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pList->viewport(), &enter);
        // A refused enter ends the drag as ignored, and no move or drop follows, just as when the
        // pointer is over a widget that takes no drops.
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(target, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pList->viewport(), &move);
        QDropEvent drop(target, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pList->viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });
    // Offset 40 px down from the slot's centre, onto the pedal's name plate.
    const QPoint start = slotCentre(iFrom) + QPoint(0, 40); // on the name plate, clear of the knobs
    QTest::mousePress(pList->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // With the button still down, this short move starts the drag, so the runner has already run
    // before the release below.
    dragTo(pList->viewport(), start + QPoint(3, 0));
    QTest::mouseRelease(pList->viewport(), Qt::LeftButton, Qt::NoModifier, target);
    return Qt::MoveAction;
}

void TestPedalLayout::chainIsDrawnInOrderWithTheMarker()
{
    // The amplifier takes no row, so the list holds the three pedals and one empty slot.
    load({"CLAS WAH", "SMOOTHOD", "AMP", "DIGITAL"});
    PedalsListWidget *pList = m_pBoard->list();
    QCOMPARE(pList->count(), 4);
    QCOMPARE(pList->slotAt(0)->pedal()->address, QStringLiteral("CLAS WAH"));
    QCOMPARE(pList->slotAt(1)->pedal()->address, QStringLiteral("SMOOTHOD"));
    QCOMPARE(pList->slotAt(2)->pedal()->address, QStringLiteral("DIGITAL"));
    QVERIFY(pList->slotAt(3)->isEmptySlot());
    QCOMPARE(m_pBoard->ampPosition(), 2);
    // Slots are 116 px wide and the marker sits 13 px left of the edge after its position:
    // position 2 gives 2 * 116 - 13 = 219.
    QCOMPARE(m_pBoard->ampMarker()->x(), 2 * 116 - 13);
    QVERIFY(m_pBoard->ampMarker()->isVisible());
    // Four: the three pedals and the amplifier; the empty slot is not counted.
    QCOMPARE(m_pBoard->chainSize(), 4);
    // The wah is narrow: its image 74 px wide with a 20 px margin.
    QVERIFY(pList->pedalAt(0)->isNarrow());
    // A narrow face is inset 20 px, so it fills x 20 to 94 of the slot's 182 px height.
    QCOMPARE(pList->pedalAt(0)->faceRect(), QRect(20, 0, 74, 182));
    QCOMPARE(pList->pedalAt(1)->faceRect().width(), 110);
    // One control per drawn parameter, named for screen readers.
    QWidget *pKnob = pList->pedalAt(1)->control(QStringLiteral("OVERDRIV"));
    QVERIFY(pKnob);
    QCOMPARE(pKnob->accessibleName(), QStringLiteral("DRIVE"));
    QCOMPARE(pList->pedalAt(1)->control(QStringLiteral("ENABLE"))->objectName(), QStringLiteral("KVPedalSwitch"));
}

void TestPedalLayout::nineEffectsLeaveNoEmptySlotAndDeletingBringsItBack()
{
    // Nine effects and the amplifier: the nine rows are all pedals and none is left empty.
    load({"CLAS WAH", "STUDCOMP", "SMOOTHOD", "AMP", "VOLUME", "CHORUS", "DIGITAL", "ROOM", "NOISEGT", "EQ"});
    PedalsListWidget *pList = m_pBoard->list();
    QCOMPARE(pList->count(), 9);
    QVERIFY(!pList->emptySlot());

    // Replace on the reverb's menu, then Delete in the palette.
    chooseFromContextMenu(pList->viewport(), slotCentre(6) + QPoint(0, 40), QStringLiteral("Replace"));
    QVERIFY(m_pBoard->palette()->isVisible());
    QCOMPARE(m_pBoard->palette()->pedal(), pList->pedalAt(6));
    QTest::mouseClick(m_pBoard->palette()->findChild<QPushButton *>(QStringLiteral("KVPedalsHolderWidgetDeleteButton")),
                      Qt::LeftButton);
    // The row count stays 9 because the removed pedal's row comes back as the empty slot at the
    // end.
    QCOMPARE(pList->count(), 9);
    QVERIFY(pList->slotAt(8)->isEmptySlot());
    QCOMPARE(pList->emptySlot(), pList->slotAt(8));
    tick();
    // The deletion names ROOM's chain position, 7, not its row, 6.
    QCOMPARE(sentSummaries(), QStringList({"dc preset/fxc/7"}));
    QVERIFY(m_pBoard->notice()->isVisible());
    QVERIFY(m_pBoard->notice()->text().contains(QLatin1String("Ctrl+Z")));
}

void TestPedalLayout::paletteOffersEveryFamilyNotInTheChain()
{
    // Row 2 is the empty slot; clicking it opens the palette for an addition.
    load({"CLAS WAH", "AMP", "DIGITAL"});
    PedalsListWidget *pList = m_pBoard->list();
    QVERIFY(pList->slotAt(2)->isEmptySlot());
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(2));
    KVPedalsHolderWidget *pPalette = m_pBoard->palette();
    QVERIFY(pPalette->isVisible());
    // The wah's and the delay's families are missing because both are already in the chain; the
    // other families come in this order.
    QCOMPARE(pPalette->offeredTypes(), QList<int>({EffectCompressor, EffectDistortion, EffectMod, EffectReverb,
                                                   EffectGate, EffectEQ, EffectOther}));
    // The first offered family is the one opened first.
    QCOMPARE(pPalette->openType(), int(EffectCompressor));
    // One group open at a time.
    QPushButton *pModHeader = nullptr;
    for (QPushButton *pButton : pPalette->findChildren<QPushButton *>(QStringLiteral("KVPedalsHolderWidgetPushButton")))
        if (pButton->text() == QLatin1String("Chorus/Mod"))
            pModHeader = pButton;
    QVERIFY(pModHeader);
    QTest::mouseClick(pModHeader, Qt::LeftButton);
    QCOMPARE(pPalette->openType(), int(EffectMod));
    // A group lists every model the catalogue has in that family, in catalogue order.
    QCOMPARE(pPalette->group(EffectMod)->count(), KVPedalInfo::instance()->modEffects().size());
    QCOMPARE(pPalette->group(EffectMod)->item(0)->text(), KVPedalInfo::instance()->modEffects().first()->displayName);
    // Opening the mod group closed the compressor group.
    QVERIFY(!pPalette->group(EffectCompressor)->isVisible());
    QVERIFY(m_sent.isEmpty());
}

void TestPedalLayout::paletteModelReplacesTheSlot()
{
    load({"CLAS WAH", "SMOOTHOD", "AMP"});
    PedalsListWidget *pList = m_pBoard->list();
    chooseFromContextMenu(pList->viewport(), slotCentre(1) + QPoint(0, 40), QStringLiteral("Replace"));
    KVPedalsHolderWidget *pPalette = m_pBoard->palette();
    QVERIFY(pPalette->offeredTypes().contains(EffectDistortion));
    pPalette->openGroup(EffectDistortion);
    KVPedalGroupWidget *pGroup = pPalette->group(EffectDistortion);
    // Clicking the second model of the group picks it as the replacement.
    QTest::mouseClick(pGroup->viewport(), Qt::LeftButton, Qt::NoModifier, pGroup->visualItemRect(pGroup->item(1)).center());
    QCOMPARE(pList->slotAt(1)->pedal()->address, pGroup->model(1)->address);
    // The new model keeps chain position 1.
    QCOMPARE(pList->slotAt(1)->chainPosition(), 1);
    QVERIFY(!pPalette->isVisible());
    // Two ticks, because the replacement goes out as a deletion and a set, and one tick may send
    // only one of them; their order is not checked.
    tick();
    tick();
    QVERIFY(sentSummaries().contains(QStringLiteral("dc preset/fxc/1")));
    QVERIFY(sentSummaries().contains(QStringLiteral("ssc preset/fxc")));
}

void TestPedalLayout::deletingTheLastEffectShowsTheMessageAndSendsNothing()
{
    load({"SMOOTHOD", "AMP"});
    PedalsListWidget *pList = m_pBoard->list();
    // Removing the only effect is refused, with a message box.
    chooseFromContextMenu(pList->viewport(), slotCentre(0) + QPoint(0, 40), QStringLiteral("Remove"));
    QMessageBox *pBox = nullptr;
    // QTRY, because the box may appear only after the event that removed the pedal has returned.
    QTRY_VERIFY((pBox = m_pBoard->findChild<QMessageBox *>(QStringLiteral("KVLastPedalMessageBox"))) != nullptr);
    QCOMPARE(pBox->text(), PedalLayout::lastPedalMessage());
    QVERIFY(pBox->windowTitle().isEmpty());
    // Two rows stay: the overdrive and the empty slot.
    QCOMPARE(pList->count(), 2);
    tick();
    QVERIFY(m_sent.isEmpty());
    pBox->close();
}

void TestPedalLayout::deleteKeyOnAPedalRemovesIt()
{
    load({"CLAS WAH", "SMOOTHOD", "AMP"});
    PedalWidget *pPedal = m_pBoard->list()->pedalAt(1);
    // The key goes to the pedal, which needs the focus to take it.
    pPedal->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pPedal, Qt::Key_Delete);
    QCOMPARE(m_pBoard->list()->count(), 2);
    QVERIFY(m_pBoard->notice()->isVisible());
    // The notice names the display name, Smooth Drive, not the catalogue address SMOOTHOD.
    QVERIFY(m_pBoard->notice()->text().startsWith(QStringLiteral("Removed Smooth Drive")));
    tick();
    QCOMPARE(sentSummaries(), QStringList({"dc preset/fxc/1"}));
}

void TestPedalLayout::pedalDrop_data()
{
    // Row of the pedal that is dragged.
    QTest::addColumn<int>("from");
    // Rows are 0 to 3 for the pedals and 4 for the empty slot, because the amplifier takes no row.
    QTest::addColumn<int>("targetRow"); // -1 free space
    QTest::addColumn<QStringList>("order");
    // A MIME format the drag must carry: the volume pedal has a format of its own.
    QTest::addColumn<QString>("format");
    // Whether a "shc preset/fxc" request goes out.
    QTest::addColumn<bool>("sent");
    const QStringList unchanged{"CLAS WAH", "SMOOTHOD", "VOLUME", "DIGITAL"};
    QTest::newRow("onto the empty slot") << 1 << 4 << unchanged << "EFFECTPEDAL" << false;
    QTest::newRow("onto itself") << 1 << 1 << unchanged << "EFFECTPEDAL" << false;
    QTest::newRow("onto free space") << 1 << -1 << unchanged << "EFFECTPEDAL" << false;
    QTest::newRow("volume onto the wah") << 2 << 0 << QStringList({"VOLUME", "CLAS WAH", "SMOOTHOD", "DIGITAL"})
                                         << "VOLUMEPEDAL" << true;
    QTest::newRow("wah onto the delay") << 0 << 3 << QStringList({"SMOOTHOD", "VOLUME", "DIGITAL", "CLAS WAH"})
                                        << "EFFECTPEDAL" << true;
}

void TestPedalLayout::pedalDrop()
{
    QFETCH(int, from);
    QFETCH(int, targetRow);
    QFETCH(QStringList, order);
    QFETCH(QString, format);
    QFETCH(bool, sent);
    load({"CLAS WAH", "SMOOTHOD", "VOLUME", "AMP", "DIGITAL"});
    // Free space is x = 8 * 116 + 50 = 978, beyond the last row.
    const QPoint target = targetRow >= 0 ? slotCentre(targetRow) + QPoint(0, 40) : QPoint(8 * 116 + 50, 90);
    QStringList formats;
    dragPedal(from, target, &formats);
    QVERIFY(formats.contains(format));
    // Only the pedal formats are carried; PedalDragAndDrop never is.
    QVERIFY(!formats.contains(QStringLiteral("PedalDragAndDrop")));
    // The drop indicator must be hidden again once the drag is over.
    QVERIFY(!m_pBoard->dropIndicator()->isVisible());
    QStringList shown;
    for (int i = 0; i < m_pBoard->list()->count(); ++i)
        if (!m_pBoard->list()->slotAt(i)->isEmptySlot())
            shown << m_pBoard->list()->slotAt(i)->pedal()->address;
    QCOMPARE(shown, order);
    for (int i = 0; i < m_pBoard->list()->count(); ++i)
        QVERIFY(!m_pBoard->list()->pedalAt(i)->isDragging());
    // Checked without a tick, so any request must have been handed to the sender during the drop
    // itself.
    QCOMPARE(sentSummaries(), sent ? QStringList({"shc preset/fxc"}) : QStringList());
    if (sent && from == 0) {
        // The wah's chain position 0 to the delay's 4 (the amplifier sits at 3).
        QCOMPARE(m_sent.first()[3].size(), 5u);
        // Five entries, one per chain position including the amplifier's; the last holds 0, the
        // wah's old position, now that the wah is at 4.
        QCOMPARE(m_sent.first()[3][4].asInt(), 0);
    }
}

void TestPedalLayout::dropAfterAnotherPresetLoadedIsIgnored()
{
    load({"CLAS WAH", "SMOOTHOD", "AMP", "DIGITAL"});
    PedalsListWidget *pList = m_pBoard->list();
    PedalLayout::setDragRunner([&](QDrag *pDrag) {
        QDragEnterEvent enter(slotCentre(2), Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pList->viewport(), &enter);
        // Another preset is recalled while the pedal is in the air.
        m_pManager->loadPresetFromText(presetText({"CLAS WAH", "SMOOTHOD", "AMP", "DIGITAL"}), 7, true);
        QDropEvent drop(slotCentre(2), Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pList->viewport(), &drop);
        return drop.dropAction();
    });
    // Cleared before the press, so the requests counted are those made during the drag, the reload
    // included.
    m_sent.clear();
    QTest::mousePress(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(0) + QPoint(0, 40));
    dragTo(pList->viewport(), slotCentre(0) + QPoint(5, 40));
    QTest::mouseRelease(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(2));
    QCOMPARE(pList->slotAt(0)->pedal()->address, QStringLiteral("CLAS WAH"));
    QCOMPARE(pList->count(), 4);
    tick();
    // Only the reorder is ruled out; whatever the reload queued may still go out.
    QVERIFY(!sentSummaries().contains(QStringLiteral("shc preset/fxc")));
}

void TestPedalLayout::pedalDroppedOnTheRemovalTargetIsDeleted()
{
    load({"CLAS WAH", "SMOOTHOD", "AMP"});
    PedalsListWidget *pList = m_pBoard->list();
    // Another target that takes the drop as a move (the main widget did) removes nothing.
    PedalLayout::setDragRunner([](QDrag *) { return Qt::MoveAction; });
    QTest::mousePress(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(1) + QPoint(0, 40));
    dragTo(pList->viewport(), slotCentre(1) + QPoint(5, 40));
    QCOMPARE(pList->count(), 3);
    tick();
    QVERIFY(m_sent.isEmpty());

    // The removal target, shown while the pedal is in the air.
    bool bShown = false;
    // This runner stays set for the third drag below as well.
    PedalLayout::setDragRunner([&](QDrag *pDrag) {
        QWidget *pBin = static_cast<QWidget *>(m_pBoard->removalTarget());
        // Recorded while the drag is running, since the target is hidden again once it ends.
        bShown = pBin->isVisible();
        const QPoint centre = pBin->rect().center();
        QDragEnterEvent enter(centre, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pBin, &enter);
        QDropEvent drop(centre, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pBin, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });
    QTest::mousePress(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(1) + QPoint(0, 40));
    dragTo(pList->viewport(), slotCentre(1) + QPoint(5, 40));
    QVERIFY(bShown);
    QVERIFY(!static_cast<QWidget *>(m_pBoard->removalTarget())->isVisible());
    QCOMPARE(pList->count(), 2);
    QCOMPARE(pList->slotAt(0)->pedal()->address, QStringLiteral("CLAS WAH"));
    // The removed pedal's row becomes the empty slot, so the count goes from 3 to 2.
    QVERIFY(pList->slotAt(1)->isEmptySlot());
    tick();
    // The overdrive's chain position is 1, the same as its row, because it sits before the
    // amplifier.
    QCOMPARE(sentSummaries(), QStringList({"dc preset/fxc/1"}));

    // The last effect stays, with the message.
    QTest::mousePress(pList->viewport(), Qt::LeftButton, Qt::NoModifier, slotCentre(0) + QPoint(0, 40));
    dragTo(pList->viewport(), slotCentre(0) + QPoint(5, 40));
    QCOMPARE(pList->count(), 2);
    QTRY_VERIFY(m_pBoard->findChild<QMessageBox *>(QStringLiteral("KVLastPedalMessageBox")));
}

void TestPedalLayout::markerDrag_data()
{
    // Pixels the pointer moves from the press, left when negative.
    QTest::addColumn<int>("distance");
    // The amplifier's position expected after the drop; it starts at 1.
    QTest::addColumn<int>("position");
    // Half a slot is 58 px: 57 px rounds back to 1, and 58 px moves one place.
    QTest::newRow("57 px right stays") << 57 << 1;
    QTest::newRow("58 px right moves one") << 58 << 2;
    QTest::newRow("58 px left moves one") << -58 << 0;
    QTest::newRow("two places right") << 232 << 3;
    // 1 + 3 = 4 lies past the last position, 3, so the marker stays at 1; -2 * 116 gives -1 and it
    // stays as well.
    QTest::newRow("beyond the chain stays") << 3 * 116 << 1;
    QTest::newRow("before the chain stays") << -2 * 116 << 1;
}

void TestPedalLayout::markerDrag()
{
    QFETCH(int, distance);
    QFETCH(int, position);
    load({"CLAS WAH", "AMP", "SMOOTHOD", "DIGITAL"});
    QLabel *pMarker = m_pBoard->ampMarker();
    QCOMPARE(m_pBoard->ampPosition(), 1);
    const QPoint press(17, 19);
    // The runner sends its events to the board itself, so the press is mapped from marker to board
    // coordinates before the distance is added.
    const QPoint pressOnBoard = pMarker->mapTo(m_pBoard, press);
    QStringList formats;
    PedalLayout::setDragRunner([&](QDrag *pDrag) {
        formats = pDrag->mimeData()->formats();
        const QPoint target = pressOnBoard + QPoint(distance, 0);
        QDragEnterEvent enter(target, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pBoard, &enter);
        QDropEvent drop(target, Qt::MoveAction, pDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pBoard, &drop);
        // The accepted drop reports a move whatever action it chose.
        return drop.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
    });
    QTest::mousePress(pMarker, Qt::LeftButton, Qt::NoModifier, press);
    // This 2 px move starts the marker's drag.
    dragTo(pMarker, press + QPoint(2, 0));
    // The marker's drag carries "STOMP" and no other format.
    QCOMPARE(formats, QStringList({"STOMP"}));
    QCOMPARE(m_pBoard->ampPosition(), position);
    QVERIFY(pMarker->isVisible());
    if (position == 0) // after the INPUT caption, not over it
        QVERIFY(pMarker->x() >= m_pBoard->inputCaption()->x() +
                                    m_pBoard->inputCaption()->fontMetrics().horizontalAdvance(QStringLiteral("INPUT")));
    else
        QCOMPARE(pMarker->x(), position * 116 - 13);
    // A request goes out only when the position really changed.
    QCOMPARE(sentSummaries(), position != 1 ? QStringList({"shc preset/fxc"}) : QStringList());
}

void TestPedalLayout::knobDragReachesTheSessionAsOneChangePerTick()
{
    load({"SMOOTHOD", "AMP"});
    auto *pKnob = qobject_cast<KVFilmStripKnob *>(m_pBoard->list()->pedalAt(0)->control(QStringLiteral("OVERDRIV")));
    QVERIFY(pKnob);
    const int iStart = pKnob->value();
    const QPoint centre = pKnob->rect().center();
    QTest::mousePress(pKnob, Qt::LeftButton, Qt::NoModifier, centre);
    // Thirty moves, each 1 px further up from the centre, with the button held.
    for (int i = 1; i <= 30; ++i)
        dragTo(pKnob, centre - QPoint(0, i));
    QTest::mouseRelease(pKnob, Qt::LeftButton, Qt::NoModifier, centre - QPoint(0, 30));
    QVERIFY(pKnob->value() > iStart);
    tick();
    // After one tick, one request: the moves are not sent one by one.
    QCOMPARE(sentSummaries(), QStringList({"sp preset/fxc/0/fx/OVERDRIV"}));
    // It carries the knob's final value, as value entry 3.
    QCOMPARE(m_sent.first()[3].asInt(), pKnob->value());
}

void TestPedalLayout::knobTurnedOnTheUnitMovesWithoutEcho()
{
    load({"SMOOTHOD", "AMP", "DIGITAL"});
    Json::Value notice(Json::arrayValue);
    notice.append("np");
    notice.append(12);
    // Chain position 2 is the delay, drawn in row 1 because the amplifier at position 1 takes no
    // row.
    notice.append("preset/fxc/2/fx/TIME");
    notice.append(1500);
    m_pManager->dispatchNotification(notice);
    // QTRY, because the notification may be applied to the board after the dispatch returns.
    QTRY_COMPARE(m_pBoard->list()->pedalAt(1)->parameterValue(QStringLiteral("TIME")), 1500);
    tick();
    tick();
    // Two ticks give an echo time to go out; none may.
    QVERIFY(!sentSummaries().contains(QStringLiteral("sp preset/fxc/2/fx/TIME")));
    QVERIFY(m_sent.isEmpty());
}

void TestPedalLayout::modelChangedOnTheUnitRedrawsOnlyItsSlot()
{
    load({"CLAS WAH", "SMOOTHOD", "AMP"});
    PedalWidget *pWah = m_pBoard->list()->pedalAt(0);
    Json::Value notice(Json::arrayValue);
    notice.append("np");
    notice.append(3);
    notice.append("preset/fxc/1/fx/name");
    notice.append("BLUESDRV");
    m_pManager->dispatchNotification(notice);
    QTRY_COMPARE(m_pBoard->list()->slotAt(1)->pedal()->address, QStringLiteral("BLUESDRV"));
    // The wah's widget is the same object as before, so only slot 1 was rebuilt.
    QCOMPARE(m_pBoard->list()->pedalAt(0), pWah);
    auto *pGain = qobject_cast<KVValueSlider *>(m_pBoard->list()->pedalAt(1)->control(QStringLiteral("GAIN")));
    QVERIFY(pGain);
    // The new pedal's control addresses its chain position.
    QCOMPARE(pGain->path(), QStringLiteral("preset/fxc/1/fx/GAIN"));
    tick();
    tick();
    QVERIFY(m_sent.isEmpty());
}

void TestPedalLayout::doubleClickOpensTheZoomedPedalAndNeverToggles()
{
    load({"SMOOTHOD", "AMP"});
    PedalWidget *pPedal = m_pBoard->list()->pedalAt(0);
    auto *pSwitch = qobject_cast<KVPushButton *>(pPedal->control(QStringLiteral("ENABLE")));
    QVERIFY(pSwitch);
    QCOMPARE(pPedal->parameterValue(QStringLiteral("ENABLE")), 1);
    // A click and then a double click on the switch, both at the same point.
    QTest::mouseClick(pSwitch, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseDClick(pSwitch, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(m_pBoard->zoomedWidget()->isVisible());
    QCOMPARE(m_pBoard->zoomedWidget()->chainPedal(), pPedal);
    // Two stacked 220 x 364 faces for this pedal plus an 8 px margin; the narrow wah in the next
    // test gets 148 + 8.
    QCOMPARE(m_pBoard->zoomedWidget()->size(), QSize(220 + 8, 364 + 8));
    // A single click acts only after KVPushButton::kClickDelayMs; waiting three times that shows
    // that none of these clicks toggled the switch.
    QTest::qWait(3 * KVPushButton::kClickDelayMs);
    QCOMPARE(pPedal->parameterValue(QStringLiteral("ENABLE")), 1);
    tick();
    QVERIFY(m_sent.isEmpty());

    // A single click does switch it off, after the delay.
    QTest::mouseClick(pSwitch, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The single click takes effect only after the delay, hence QTRY.
    QTRY_COMPARE(pPedal->parameterValue(QStringLiteral("ENABLE")), 0);
    tick();
    QCOMPARE(sentSummaries(), QStringList({"sp preset/fxc/0/ENABLE"}));
}

void TestPedalLayout::zoomedPedalKeepsTheChainPedalInStep()
{
    load({"CLAS WAH", "AMP"});
    PedalWidget *pPedal = m_pBoard->list()->pedalAt(0);
    // 25 px below the face's centre, a spot the double click lands on for this pedal.
    QTest::mouseDClick(pPedal, Qt::LeftButton, Qt::NoModifier, pPedal->faceRect().center() + QPoint(0, 25));
    KVPedalZoomedWidget *pZoomed = m_pBoard->zoomedWidget();
    QVERIFY(pZoomed->isVisible());
    QCOMPARE(pZoomed->size(), QSize(148 + 8, 364 + 8));
    auto *pBigKnob = qobject_cast<KVFilmStripKnob *>(pZoomed->zoomedPedal()->control(QStringLiteral("PEDAL")));
    QVERIFY(pBigKnob);
    QCOMPARE(pBigKnob->size(), QSize(64, 64));
    // The key on the big knob moves the chain pedal's value to match.
    QTest::keyClick(pBigKnob, Qt::Key_Up);
    QCOMPARE(pPedal->parameterValue(QStringLiteral("PEDAL")), pBigKnob->value());
    tick();
    QCOMPARE(sentSummaries(), QStringList({"sp preset/fxc/0/fx/PEDAL"})); // sent once, by the zoomed view

    // From the unit: both views move.
    m_sent.clear();
    // The board's own handler is called as if a change had come from the unit: value 12 for PEDAL
    // at chain position 0.
    m_pBoard->onPedalKnobValueChanged(12, QStringLiteral("PEDAL"), QStringLiteral("preset/fxc/0"));
    QCOMPARE(pBigKnob->value(), 12);
    QCOMPARE(pPedal->parameterValue(QStringLiteral("PEDAL")), 12);
    tick();
    // A value set from the unit's side is shown in both views and is never sent back.
    QVERIFY(m_sent.isEmpty());
}

// Creates the application and runs each private slot in order, with init() and cleanup() around
// each test function.
QTEST_MAIN(TestPedalLayout)
#include "tst_pedallayout.moc"
