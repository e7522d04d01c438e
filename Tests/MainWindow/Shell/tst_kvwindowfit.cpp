/*
 * Checks that the main window fits a screen smaller than its design size. windowGeometry drives
 * the static placement function with table rows. The other tests share one window, made once by
 * initTestCase and run on whatever screen the platform gives. windowFitsTheScreen checks the frame
 * and the scroll range, and everyControlReachable scrolls to each focusable control.
 * popupsStayOnScreen first scrolls to the far corner and then opens each popup from there.
 */
#include "kvappstyle.h"
#include "kvmainwindow.h"
#include "kvtoolbar.h"
#include "shelltestsupport.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// QMargins has to be a registered metatype before it can be a QTest data column.
Q_DECLARE_METATYPE(QMargins)

// The window on a screen smaller than its designed 1262 x 690: the offscreen platform's
// 800 x 600 screen, and the same at QT_SCALE_FACTOR 1.25 (640 x 480 logical, the second
// registration). The window fits the screen and sits on it, the content keeps its size
// and scrolls so every control can be reached, and popups and dialogs stay on screen.
class TestKVWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowGeometry_data();
    void windowGeometry();
    void windowFitsTheScreen();
    void everyControlReachable();
    void popupsStayOnScreen_data();
    void popupsStayOnScreen();

private:
    // This is the available geometry of the window's current screen, so task bars are left out;
    // every check compares against it.
    QRect available() const { return m_pWindow->screen()->availableGeometry(); }

    // The test home lives for the whole run, and the single window is deleted by hand in
    // cleanupTestCase.
    std::unique_ptr<ShellTestHome> m_pHome;
    KVMainWindow *m_pWindow = nullptr;
};

void TestKVWindowFit::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    QVERIFY(m_pWindow->initialize());
    QVERIFY(KVAppStyle::install(qApp));
    m_pWindow->finishSplashTimer();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    // Logging the screen and scale shows which of the two registrations produced this run.
    qInfo("screen %dx%d at scale %s", available().width(), available().height(),
          qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toLatin1().constData());
}

void TestKVWindowFit::cleanupTestCase()
{
    if (m_pWindow) {
        // The window is closed before it is deleted.
        m_pWindow->close();
        delete m_pWindow;
    }
}

void TestKVWindowFit::windowGeometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");
    // The frame here is a 30 pixel title bar and a 1 pixel border, so it adds 2 to the width and
    // 31 to the height.
    const QMargins frame(1, 30, 1, 1);
    QTest::newRow("1920 x 1080, designed size centred")
        << QRect(0, 0, 1920, 1040) << frame << QRect(329, 190, 1262, 690);
    // 1366 x 768 at 125 %: 1093 x 614 logical, a 30 pixel task bar.
    QTest::newRow("1366 x 768 at 125 %") << QRect(0, 0, 1093, 584) << frame << QRect(1, 30, 1091, 553);
    // With no frame, a too-small screen is filled exactly.
    QTest::newRow("1920 x 1080 at 200 %") << QRect(0, 0, 960, 510) << QMargins() << QRect(0, 0, 960, 510);
    QTest::newRow("screen left of the primary")
        << QRect(-1280, 0, 1280, 1024) << QMargins() << QRect(-1270, 167, 1262, 690);
    // Only the height is clipped, to 600; the width stays at the designed 1262 and is centred:
    // (1600 - 1262) / 2 = 169.
    QTest::newRow("only the height too small") << QRect(0, 0, 1600, 600) << QMargins() << QRect(169, 0, 1262, 600);
}

void TestKVWindowFit::windowGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    const QRect geometry = KVMainWindow::windowGeometry(available, QSize(KVMainWindow::kWidth, KVMainWindow::kHeight), frame);
    QCOMPARE(geometry, expected);
    // Besides the exact rectangle, the frame around it must also lie inside the available area.
    QVERIFY(available.contains(geometry.marginsAdded(frame)));
}

void TestKVWindowFit::windowFitsTheScreen()
{
    const QRect screen = available();
    QVERIFY2(screen.width() < KVMainWindow::kWidth && screen.height() < KVMainWindow::kHeight,
             "this test wants a screen smaller than the window");
    QVERIFY2(screen.contains(m_pWindow->frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4")
                            .arg(m_pWindow->frameGeometry().x())
                            .arg(m_pWindow->frameGeometry().y())
                            .arg(m_pWindow->frameGeometry().width())
                            .arg(m_pWindow->frameGeometry().height())));
    // The frame fills the whole available area.
    QCOMPARE(m_pWindow->frameGeometry().size(), screen.size());
    QScrollArea *pScroll = m_pWindow->scrollArea();
    QVERIFY(pScroll);
    // The content inside the scroll area keeps its designed size and is not shrunk.
    QCOMPARE(pScroll->widget()->size(), QSize(KVMainWindow::kWidth, KVMainWindow::kHeight));
    // Both ways scrollable, far enough to show the last pixel.
    QCOMPARE(pScroll->horizontalScrollBar()->maximum(), KVMainWindow::kWidth - pScroll->viewport()->width());
    QCOMPARE(pScroll->verticalScrollBar()->maximum(), KVMainWindow::kHeight - pScroll->viewport()->height());
}

void TestKVWindowFit::everyControlReachable()
{
    QScrollArea *pScroll = m_pWindow->scrollArea();
    QWidget *pViewport = pScroll->viewport();
    int iControls = 0;
    for (QWidget *pWidget : pScroll->widget()->findChildren<QWidget *>()) {
        // A control counts only if Tab can reach it, it is shown within the content, and it
        // belongs to this window rather than to a popup parented elsewhere.
        if (!(pWidget->focusPolicy() & Qt::TabFocus) || !pWidget->isVisibleTo(pScroll->widget()) ||
            pWidget->window() != m_pWindow)
            continue;
        ++iControls;
        // What Tab does when it lands on a control out of sight.
        pScroll->ensureWidgetVisible(pWidget, 0, 0);
        const QRect shown(pWidget->mapTo(pViewport, QPoint(0, 0)), pWidget->size());
        const bool bFits = pWidget->width() <= pViewport->width() && pWidget->height() <= pViewport->height();
        // A control larger than the viewport can never be wholly shown, so for it only an overlap
        // with the viewport is required.
        QVERIFY2(bFits ? pViewport->rect().contains(shown) : pViewport->rect().intersects(shown),
                 qPrintable(pWidget->objectName() + QStringLiteral(" ") + pWidget->accessibleName()));
    }
    // The lower bound guards against a filter that matches almost nothing and so passes without
    // testing anything.
    QVERIFY(iControls > 10);
    // The far corner: the tool bar's Help button sits at the right edge.
    pScroll->ensureWidgetVisible(m_pWindow->toolbar()->helpButton(), 0, 0);
    // A positive horizontal offset shows that reaching the far corner really needed a scroll.
    QVERIFY(pScroll->horizontalScrollBar()->value() > 0);
}

void TestKVWindowFit::popupsStayOnScreen_data()
{
    QTest::addColumn<QString>("popup");
    QTest::newRow("help menu") << QStringLiteral("help menu");
    QTest::newRow("settings dialog") << QStringLiteral("settings dialog");
    QTest::newRow("restore question") << QStringLiteral("restore question");
}

void TestKVWindowFit::popupsStayOnScreen()
{
    QFETCH(QString, popup);
    KVToolbar *pToolbar = m_pWindow->toolbar();
    // Seen from the far corner, where a popup anchored to a control would leave the screen.
    m_pWindow->scrollArea()->ensureWidgetVisible(pToolbar->helpButton(), 0, 0);
    if (popup == QLatin1String("help menu")) {
        pToolbar->showHelpMenu();
        QTRY_VERIFY(pToolbar->helpMenu()->isVisible());
        const QRect geometry = pToolbar->helpMenu()->frameGeometry();
        // The geometry is taken while the menu is visible, and the menu is hidden before the check
        // so that a failure does not leave it open.
        pToolbar->helpMenu()->hide();
        QVERIFY2(available().contains(geometry), qPrintable(popup));
        return;
    }
    QRect geometry;
    QTimer poll;
    // The timer is started before the call that opens the dialog, because a modal dialog's own
    // event loop can hold that call until the dialog closes. The timer still fires inside that
    // loop, so it can record the dialog's geometry and reject it.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *pDialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!pDialog || !pDialog->isVisible())
            return;
        // Only the first sighting is recorded, so later ticks while the dialog closes do not
        // overwrite it.
        if (geometry.isNull())
            geometry = pDialog->frameGeometry();
        pDialog->reject();
    });
    poll.start(30);
    if (popup == QLatin1String("settings dialog"))
        pToolbar->ShowSettingsDialog();
    else
        pToolbar->onRestoreClicked();
    QTRY_VERIFY(!geometry.isNull());
    poll.stop();
    QVERIFY2(available().contains(geometry),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                            .arg(popup)
                            .arg(geometry.x())
                            .arg(geometry.y())
                            .arg(geometry.width())
                            .arg(geometry.height())));
}

QTEST_MAIN(TestKVWindowFit)
#include "tst_kvwindowfit.moc"
