/*
 * Drives the editor's tool bar and title bar from the keyboard on one window shared by every test:
 * initTestCase builds a fresh home and the main window, installs the app style and enables every
 * command, and cleanupTestCase clears the file chooser hook and deletes the window. The tab-order
 * test walks thirteen named controls with Tab and back with Shift+Tab. The focus-mark test
 * compares grabs of each control with and without focus. The save test swaps in a chooser that
 * records the proposed path.
 */
#include "editortestfixture.h"
#include "kvappstyle.h"
#include "kvfilechooser.h"
#include "kvmainwindow.h"
#include "kvpaths.h"
#include "kvtitlewidget.h"
#include "kvtoolbar.h"
#include "shelltestsupport.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The tool bar and title bar from the keyboard: Tab visits every command left to right,
// each shows a clear mark while it has the focus, and Save to File proposes the preset's
// name as the file's.
class TestKVKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tabOrderOfToolBarAndTitleBar();
    void focusedControlShowsMark();
    void saveToFileProposesPresetName_data();
    void saveToFileProposesPresetName();

private:
    // May return null when nothing has focus; the callers below record an empty name for that case
    // instead of dereferencing it.
    QWidget *focused() const { return QApplication::focusWidget(); }

    std::unique_ptr<ShellTestHome> m_pHome;
    KVMainWindow *m_pWindow = nullptr;
};

void TestKVKeyboard::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    QVERIFY(m_pWindow->initialize());
    QVERIFY(KVAppStyle::install(qApp));
    m_pWindow->finishSplashTimer();
    // Keyboard focus and Tab only reach widgets of the active window, so the tests below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    // As with a unit and an edited preset: every command enabled.
    m_pWindow->toolbar()->backupAction()->setEnabled(true);
    m_pWindow->toolbar()->restoreAction()->setEnabled(true);
    // Tab skips disabled widgets, so any control left disabled would drop out of the expected
    // order.
    for (QWidget *pControl : m_pWindow->keyboardOrder())
        pControl->setEnabled(true);
}

void TestKVKeyboard::cleanupTestCase()
{
    // Removes the recording chooser installed by saveToFileProposesPresetName.
    KVFileChooser::setChooser({});
    if (m_pWindow) {
        m_pWindow->close();
        delete m_pWindow;
    }
}

void TestKVKeyboard::tabOrderOfToolBarAndTitleBar()
{
    const QStringList expected{QStringLiteral("KVToolbarFile"),
                               QStringLiteral("KVToolbarBackup"),      QStringLiteral("KVToolbarRestore"),
                               QStringLiteral("KVToolbarSettings"),    QStringLiteral("KVToolbarPushButtonHelp"),
                               QStringLiteral("KVUndoButton"),         QStringLiteral("KVRedoButton"),
                               QStringLiteral("KVTitleVolumeSlider"),  QStringLiteral("KVChangesButton"),
                               QStringLiteral("KVQuickSaveButton"),    QStringLiteral("KVStoreNewButton"),
                               QStringLiteral("KVImportButton"),       QStringLiteral("KVSaveToFileButton")};
    // The walk starts on the button that the tool bar made for the File action.
    QWidget *pFirst = m_pWindow->toolbar()->widgetForAction(m_pWindow->toolbar()->fileAction());
    pFirst->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focused(), pFirst);
    // Starts with the first entry and then presses Tab twelve times, giving thirteen names to
    // compare with expected.
    QStringList visited{focused()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        visited << (focused() ? focused()->objectName() : QString());
    }
    QCOMPARE(visited, expected);
    // And back again with Shift+Tab.
    QStringList back{focused()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.prepend(focused() ? focused()->objectName() : QString());
    }
    QCOMPARE(back, expected);
}

void TestKVKeyboard::focusedControlShowsMark()
{
    const QList<QWidget *> order = m_pWindow->keyboardOrder();
    // Thirteen, the length of the expected list in the tab-order test.
    QCOMPARE(order.size(), 13);
    for (int i = 0; i < order.size(); ++i) {
        QWidget *pControl = order.at(i);
        // The next control, wrapping to index 0 for the last one; focusing it first makes the
        // plain grab of pControl unfocused.
        QWidget *pOther = order.at((i + 1) % order.size());
        pOther->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pOther->hasFocus());
        const QImage plain = pControl->grab().toImage();
        pControl->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pControl->hasFocus());
        const QImage marked = pControl->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR"))
            marked.save(qEnvironmentVariable("KV_SCREENSHOT_DIR") + QStringLiteral("/focus-") + pControl->objectName() +
                        QStringLiteral(".png"));
        // The pixel loop below needs equal sizes.
        QCOMPARE(marked.size(), plain.size());
        // A mark is a frame round the control: at least most of its outline changes.
        int iChanged = 0;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x)
                iChanged += marked.pixel(x, y) != plain.pixel(x, y);
        // Half the perimeter: a 100×30 control must change at least 130 pixels, while a full
        // one-pixel frame has 2·(100+30)−4 = 256.
        const int iOutline = marked.width() + marked.height();
        QVERIFY2(iChanged >= iOutline,
                 qPrintable(QStringLiteral("%1: %2 pixels change, outline %3")
                                .arg(pControl->objectName())
                                .arg(iChanged)
                                .arg(iOutline)));
    }
}

void TestKVKeyboard::saveToFileProposesPresetName_data()
{
    QTest::addColumn<QString>("presetName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "Clean Lead" << "Clean Lead.kv740p";
    // Each '/', ':', '*' and '?' is expected to become '_', with the spaces kept.
    QTest::newRow("separators and wildcards") << "A/B: Lead*?" << "A_B_ Lead__.kv740p";
    QTest::newRow("leading dots") << "..hidden" << "hidden.kv740p";
}

void TestKVKeyboard::saveToFileProposesPresetName()
{
    QFETCH(QString, presetName);
    QFETCH(QString, fileName);
    const Json::Value preset = EditorTestFixture::preset(presetName, {});
    QVERIFY(KVCommunicationManager::instance()->loadPresetFromText(
        QString::fromStdString(Json::FastWriter().write(preset)), 0, true));
    QString strProposed;
    // Records the start path it is offered and returns an empty string as the choice.
    KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &strStart, const QString &) {
        strProposed = strStart;
        return QString();
    });
    auto *pSave = m_pWindow->titleWidget()->findChild<QPushButton *>(QStringLiteral("KVSaveToFileButton"));
    QVERIFY(pSave);
    // Enabled by hand so that the key press reaches the button.
    pSave->setEnabled(true);
    pSave->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pSave, Qt::Key_Space);
    // Waits until the chooser has been called with a non-empty start path.
    QTRY_VERIFY(!strProposed.isEmpty());
    QCOMPARE(QFileInfo(strProposed).fileName(), fileName);
    // The proposal must lie in the preset folder, with both sides compared as absolute paths.
    QCOMPARE(QFileInfo(strProposed).absolutePath(), QFileInfo(KVPaths::presetFolder()).absoluteFilePath());
}

QTEST_MAIN(TestKVKeyboard)
#include "tst_kvkeyboard.moc"
