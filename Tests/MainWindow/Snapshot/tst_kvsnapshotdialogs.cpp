/*
 * Runs the editor's safety-snapshot flows against the kv740-sim simulator and checks the dialogs
 * and files that result. Each test starts with a fresh test home, a new simulator process and a
 * new main window: init calls openEditor, and cleanup tears all three down. Every simulator is
 * given the same state directory, which is made once per run. File dialogs are answered by a
 * chooser stub set with chooseFile. Message boxes are answered by BoxAnswerer objects, which are
 * given a button text, an optional callback that inspects the box, and the box's object name.
 * bank() and snapshots() capture the unit's presets and the auto folder, so results can be
 * compared before and after.
 */
#include "kvbackupfile.h"
#include "kvbackupverifydialog.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvmainwidget.h"
#include "kvmainwindow.h"
#include "kvpresettransfer.h"
#include "kvsafetysnapshot.h"
#include "kvtoolbar.h"
#include "kvupdateoffer.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// The editor's side of the safety snapshot on kv740-sim: the check box of the restore
// question and of the erase warning, the snapshot kept before a restore, the roll back
// offered after a restore that stopped part-way, and "Verify backup...". With
// KV_SCREENSHOT_DIR set, every dialog is saved there as it is answered.
class TestKVSnapshotDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void partWayRestoreOffersRollBack();
    void unplugDuringRestoreToldAtOnceAndRollBackOfferedOnReturn();
    void uncheckedBoxRestoresWithoutSnapshot();
    void verifyBackupListsTheDifferences();
    void firmwareEraseKeepsSnapshotOrNot_data();
    void firmwareEraseKeepsSnapshotOrNot();

private:
    bool openEditor();
    QString bank();
    QString autoFolder() const;
    QStringList snapshots() const;
    QString homeFile(const QString &strName) const { return m_pHome->path() + QLatin1Char('/') + strName; }
    /// before.kv740b: the bank backed up by the editor; renamed.kv740b: the same with other
    /// names and, with iBadRecord >= 0, that record at a level the unit refuses.
    void writeBackups(int iBadRecord);
    void chooseFile(const QString &strPath);
    // This is static because it needs no test state; it only reads the environment variable.
    static void screenshot(QWidget *pWidget, const QString &strName);
    /// The first visible top-level widget of that object name.
    static QWidget *topLevel(const QString &strName);

    std::unique_ptr<ShellTestHome> m_pHome;
    // This directory is created once for the whole run and passed to every simulator started,
    // unlike the home, which is remade for each test.
    QTemporaryDir m_stateDir;
    std::unique_ptr<SimulatorProcess> m_pSim;
    // This is a raw pointer, owned by the test, that cleanup deletes and resets to null.
    KVMainWindow *m_pWindow = nullptr;
};

void TestKVSnapshotDialogs::initTestCase()
{
    // If the directory could not be made, every test that starts a simulator would fail, so the
    // run stops here.
    QVERIFY(m_stateDir.isValid());
}

void TestKVSnapshotDialogs::init()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    QVERIFY(openEditor());
}

bool TestKVSnapshotDialogs::openEditor()
{
    // The simulator is started before the window, so the window has a unit to connect to when it
    // initializes.
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--state-dir"), m_stateDir.path()});
    // If the simulator fails to start, its error is logged and false is returned, and init's
    // QVERIFY then fails the test.
    if (!m_pSim->start()) {
        qWarning("%s", qPrintable(m_pSim->errorString()));
        return false;
    }
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    if (!m_pWindow->initialize())
        return false;
    // The spy is attached before finishSplashTimer, so a refresh emitted right after the splash
    // ends is not missed.
    QSignalSpy presetShown(KVCommunicationManager::instance(),
                           qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    m_pWindow->finishSplashTimer();
    // The loop polls in 100 ms steps up to 1800 times, which is at most 180 seconds. It waits
    // until the connection is Ready and at least one preset refresh has been seen.
    for (int i = 0; i < 1800 && (m_pWindow->connection()->step() != KVDeviceConnection::Ready || presetShown.isEmpty());
         ++i)
        QTest::qWait(100);
    return m_pWindow->connection()->step() == KVDeviceConnection::Ready && !presetShown.isEmpty();
}

void TestKVSnapshotDialogs::cleanup()
{
    if (m_pWindow) {
        // While the window closes, this answers "No" to a KVClosePrompt box if one appears.
        BoxAnswerer no(QStringLiteral("No"), {}, QStringLiteral("KVClosePrompt"));
        m_pWindow->close();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    // Clearing the stub keeps a path chosen in one test from answering file dialogs in the next.
    KVFileChooser::setChooser({});
    if (m_pSim)
        QVERIFY(m_pSim->stop());
    m_pSim.reset();
}

QString TestKVSnapshotDialogs::bank()
{
    QStringList presets;
    // This sends one simulator query per record index, counted from 0: "user 0" holds preset 1.
    // The lines are joined into one string, so two banks compare with a single QCOMPARE.
    for (int i = 0; i < KVBackupFile::kRecordCount; ++i)
        presets << m_pSim->control(QStringLiteral("user %1").arg(i));
    return presets.join(QLatin1Char('\n'));
}

QString TestKVSnapshotDialogs::autoFolder() const
{
    return homeFile(QStringLiteral("Vantric/OrrelLibrarian/Backups/auto"));
}

QStringList TestKVSnapshotDialogs::snapshots() const
{
    // Only snapshot files are listed, sorted by name, so first() is stable when there is one.
    return QDir(autoFolder()).entryList({QStringLiteral("snapshot-*.kv740b")}, QDir::Files, QDir::Name);
}

void TestKVSnapshotDialogs::chooseFile(const QString &strPath)
{
    // The path is captured by value, and the lambda ignores the kind, caption, folder and filter,
    // so every file dialog gets this path.
    KVFileChooser::setChooser(
        [strPath](KVFileChooser::Kind, const QString &, const QString &, const QString &) { return strPath; });
}

void TestKVSnapshotDialogs::screenshot(QWidget *pWidget, const QString &strName)
{
    const QString strFolder = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR"));
    // Without the variable nothing is written, so the screenshots cost nothing in normal runs.
    if (!strFolder.isEmpty())
        pWidget->grab().save(strFolder + QLatin1Char('/') + strName + QStringLiteral(".png"));
}

QWidget *TestKVSnapshotDialogs::topLevel(const QString &strName)
{
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        // This returns the first visible match, or null when there is none. Because of that, it
        // works as a polling condition inside QTRY_VERIFY.
        if (pWidget->objectName() == strName && pWidget->isVisible())
            return pWidget;
    }
    return nullptr;
}

void TestKVSnapshotDialogs::writeBackups(int iBadRecord)
{
    const QString strBefore = homeFile(QStringLiteral("before.kv740b"));
    chooseFile(strBefore);
    int iEnds = 0;
    bool bWritten = false;
    // The callback counts how many times the backup ends and keeps its result. The wait below
    // allows up to 60 seconds for the first end.
    m_pWindow->toolbar()->startBackup([&](bool bOk) {
        ++iEnds;
        bWritten = bOk;
    });
    QTRY_VERIFY_WITH_TIMEOUT(iEnds > 0, 60000);
    QVERIFY(bWritten);
    QList<Json::Value> records;
    QString strError;
    QVERIFY2(KVBackupFile::read(strBefore, records, strError), qPrintable(strError));
    QString strText;
    for (int i = 0; i < records.size(); ++i) {
        Json::Value record = records.at(i);
        // The new names count from 1, so record index i becomes "Restored i+1", matching the
        // simulator's "user i".
        record["name"] = QStringLiteral("Restored %1").arg(i + 1).toStdString();
        // An iBadRecord of -1 matches no index, so no record is spoiled. An iBadRecord of 49
        // spoils the 50th preset.
        if (i == iBadRecord)
            record["PRS LEVL"] = 5000;
        strText += KVBackupFile::recordText(record);
    }
    QFile file(homeFile(QStringLiteral("renamed.kv740b")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text is written without an explicit close; the QFile destructor flushes and closes it
    // when the function returns.
    file.write(strText.toUtf8());
}

// Restore with the box ticked: a snapshot first, the unit refuses record 50, the editor
// offers the snapshot back, and Roll Back returns the bank to what it was.
void TestKVSnapshotDialogs::partWayRestoreOffersRollBack()
{
    // Record index 49, which is preset 50, gets the refused level, so presets 1 to 49 are written
    // before the unit refuses.
    writeBackups(49);
    const QString strBankBefore = bank();
    chooseFile(homeFile(QStringLiteral("renamed.kv740b")));
    bool bTicked = false;
    BoxAnswerer restore(
        QStringLiteral("Restore"),
        [&](QDialog *pBox) {
            auto *pCheck = pBox->findChild<QCheckBox *>(QStringLiteral("KVSnapshotCheck"));
            // The check box must be present, ticked by default, and labelled with the snapshot
            // module's own choice text.
            bTicked = pCheck && pCheck->isChecked() && pCheck->text() == KVSafetySnapshot::choiceText();
            screenshot(pBox, QStringLiteral("restore-question"));
        },
        QStringLiteral("KVRestoreBox"));
    m_pWindow->toolbar()->restoreAction()->trigger();
    QVERIFY(restore.answered());
    QVERIFY(bTicked);
    // The restore starts once the snapshot is kept.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->toolbar()->lastSnapshotPath().isEmpty(), 60000);
    QCOMPARE(snapshots().size(), 1);
    const QString strSnapshot = QDir::toNativeSeparators(QDir(autoFolder()).filePath(snapshots().first()));
    QCOMPARE(m_pWindow->toolbar()->lastSnapshotPath(), strSnapshot);
    // The snapshot is compared with the editor's own backup of the same unchanged bank by file
    // size.
    QCOMPARE(QFile(strSnapshot).size(), QFile(homeFile(QStringLiteral("before.kv740b"))).size());

    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVRollBackBox")), 60000);
    auto *pBox = qobject_cast<QMessageBox *>(topLevel(QStringLiteral("KVRollBackBox")));
    QVERIFY(pBox);
    QVERIFY2(pBox->text().contains(QStringLiteral("user presets 1 to 49 were already restored")), qPrintable(pBox->text()));
    QVERIFY(pBox->text().contains(strSnapshot));
    // Preset 1 already carries the renamed backup's name, which shows that the restore did get
    // part-way.
    QVERIFY(m_pSim->control(QStringLiteral("user 0")).contains(QLatin1String("Restored 1")));
    screenshot(pBox, QStringLiteral("roll-back-offer"));
    QAbstractButton *pRollBack = nullptr;
    for (QAbstractButton *pButton : pBox->buttons()) {
        if (pButton->text() == QLatin1String("Roll Back"))
            pRollBack = pButton;
    }
    QVERIFY(pRollBack);
    // Clicked at once, while the names of the bank are still being read again.
    QTest::mouseClick(pRollBack, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVRestoreDoneBox")), 60000);
    auto *pDone = qobject_cast<QMessageBox *>(topLevel(QStringLiteral("KVRestoreDoneBox")));
    QCOMPARE(pDone->text(), QStringLiteral("The user presets are back as they were before the restore."));
    pDone->accept();
    // The unit's bank is back to the text captured before any restore.
    QCOMPARE(bank(), strBankBefore);
    // The roll back took no snapshot of its own.
    QCOMPARE(snapshots().size(), 1);
}

// The unit goes half-way through a restore: the editor says at once which presets were
// written (the session's own end comes only after its request's time-out, and is not
// told again), and offers the snapshot back once the unit has returned.
void TestKVSnapshotDialogs::unplugDuringRestoreToldAtOnceAndRollBackOfferedOnReturn()
{
    writeBackups(-1);
    const QString strBankBefore = bank();
    chooseFile(homeFile(QStringLiteral("renamed.kv740b")));
    BoxAnswerer restore(QStringLiteral("Restore"), {}, QStringLiteral("KVRestoreBox"));
    m_pWindow->toolbar()->restoreAction()->trigger();
    QVERIFY(restore.answered());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->toolbar()->lastSnapshotPath().isEmpty(), 60000);
    const QString strSnapshot = m_pWindow->toolbar()->lastSnapshotPath();
    KVPresetTransfer *pTransfer = m_pWindow->presetTransfer();
    // Waiting for at least 10 written presets puts the unplug well inside the restore.
    QTRY_VERIFY_WITH_TIMEOUT(pTransfer->restoredCount() >= 10, 60000);
    // The unit stops answering the restore's writes, then is unplugged.
    QCOMPARE(m_pSim->control(QStringLiteral("fault silent:ssc")), QStringLiteral("ok"));
    // The short pause lets writes already in flight settle, so the count read next matches what
    // the unit took.
    QTest::qWait(300);
    const int iWritten = pTransfer->restoredCount();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_pSim->control(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVRollBackBox")), 10000);
    // The box has to appear within 10 seconds of the unplug and must not wait for the request's
    // time-out.
    QVERIFY2(clock.elapsed() < 10000, "told only after the request's time-out");
    auto *pBox = qobject_cast<QMessageBox *>(topLevel(QStringLiteral("KVRollBackBox")));
    QVERIFY(pBox);
    // For example, if 12 presets were written, the text must start with "presets 1-12 were
    // written, 13-99 were not."
    QVERIFY2(pBox->text().startsWith(QStringLiteral("The device was disconnected during the restore: presets 1-%1 "
                                                    "were written, %2-99 were not.")
                                         .arg(iWritten)
                                         .arg(iWritten + 1)),
             qPrintable(pBox->text()));
    QVERIFY(pBox->text().contains(strSnapshot));
    screenshot(pBox, QStringLiteral("restore-interrupted"));
    // No progress dialog may be left open behind the box.
    QVERIFY(!topLevel(QStringLiteral("KVProgressDialog")));
    // This dismisses the first offer with whichever button comes first, so the offer shown after
    // the replug comes fresh and does not reuse this answer.
    pBox->buttons().first()->click();

    // The session ends the restore after its time-out: nothing more is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!pTransfer->isRunning(), 120000);
    // The extra pause gives any late failure box or repeated offer time to appear before the
    // absence checks.
    QTest::qWait(500);
    QVERIFY(!topLevel(QStringLiteral("KVFailureBox")));
    QVERIFY(!topLevel(QStringLiteral("KVRollBackBox")));

    // The unit is back: the roll back is offered and puts the bank back.
    QCOMPARE(m_pSim->control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    // Only the "ok" prefix is checked, because the reply to replug may carry more text.
    QVERIFY(m_pSim->control(QStringLiteral("replug")).startsWith(QLatin1String("ok")));
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVRollBackBox")), 120000);
    pBox = qobject_cast<QMessageBox *>(topLevel(QStringLiteral("KVRollBackBox")));
    QAbstractButton *pRollBack = nullptr;
    for (QAbstractButton *pButton : pBox->buttons()) {
        if (pButton->text() == QLatin1String("Roll Back"))
            pRollBack = pButton;
    }
    QVERIFY2(pRollBack, qPrintable(pBox->text()));
    QTest::mouseClick(pRollBack, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVRestoreDoneBox")), 120000);
    qobject_cast<QMessageBox *>(topLevel(QStringLiteral("KVRestoreDoneBox")))->accept();
    QCOMPARE(bank(), strBankBefore);
}

// Unticked: the restore goes ahead at once, and nothing is written into Backups/auto.
void TestKVSnapshotDialogs::uncheckedBoxRestoresWithoutSnapshot()
{
    writeBackups(-1);
    chooseFile(homeFile(QStringLiteral("renamed.kv740b")));
    BoxAnswerer restore(
        QStringLiteral("Restore"),
        [](QDialog *pBox) {
            if (auto *pCheck = pBox->findChild<QCheckBox *>(QStringLiteral("KVSnapshotCheck")))
                QTest::mouseClick(pCheck, Qt::LeftButton, {}, QPoint(6, pCheck->height() / 2));
        },
        QStringLiteral("KVRestoreBox"));
    m_pWindow->toolbar()->restoreAction()->trigger();
    QVERIFY(restore.answered());
    // The last preset, "user 98", holding "Restored 99", shows that the whole restore ran without
    // a snapshot first.
    QTRY_VERIFY_WITH_TIMEOUT(m_pSim->control(QStringLiteral("user 98")).contains(QLatin1String("Restored 99")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->mainWidget()->progressDialog(), 30000);
    QVERIFY(m_pWindow->toolbar()->lastSnapshotPath().isEmpty());
    QVERIFY(snapshots().isEmpty());
    // No completion box is shown after a plain restore.
    QVERIFY(!topLevel(QStringLiteral("KVRestoreDoneBox")));
}

// "Verify backup..." in the backup menu: the bank read with progress, a list of every
// slot with the differences under the one that differs.
void TestKVSnapshotDialogs::verifyBackupListsTheDifferences()
{
    writeBackups(-1);
    // One preset renamed in the backup: only that slot differs, by its name.
    QList<Json::Value> records;
    QString strError;
    QVERIFY(KVBackupFile::read(homeFile(QStringLiteral("before.kv740b")), records, strError));
    // The seventh slot's original name is kept, so the difference line can be checked for it.
    const QString strName = QString::fromStdString(records[6]["name"].asString());
    records[6]["name"] = "Other Name";
    QString strText;
    for (const Json::Value &record : records)
        strText += KVBackupFile::recordText(record);
    QFile file(homeFile(QStringLiteral("one.kv740b")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(strText.toUtf8());
    file.close();

    KVToolbar *pToolbar = m_pWindow->toolbar();
    QVERIFY(pToolbar->backupMenu()->actions().contains(pToolbar->verifyAction()));
    QCOMPARE(pToolbar->verifyAction()->text(), QStringLiteral("Verify backup..."));
    // The arrow beside Backup opens the menu.
    auto *pBackupButton = qobject_cast<QToolButton *>(pToolbar->widgetForAction(pToolbar->backupAction()));
    QVERIFY(pBackupButton);
    QCOMPARE(pBackupButton->popupMode(), QToolButton::MenuButtonPopup);
    // The menu is popped up below the button's bottom-left corner, only so that the screenshot
    // shows it as the arrow would open it.
    pToolbar->backupMenu()->popup(pBackupButton->mapToGlobal(QPoint(0, pBackupButton->height())));
    QTRY_VERIFY(pToolbar->backupMenu()->isVisible());
    screenshot(pToolbar->backupMenu(), QStringLiteral("backup-menu"));
    pToolbar->backupMenu()->hide();
    chooseFile(homeFile(QStringLiteral("one.kv740b")));
    pToolbar->verifyAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("KVVerifyDialog")), 60000);
    auto *pDialog = qobject_cast<KVBackupVerifyDialog *>(topLevel(QStringLiteral("KVVerifyDialog")));
    QVERIFY(pDialog);
    screenshot(pDialog, QStringLiteral("verify-backup"));
    // The summary comes from the dialog's own formatter, for 99 slots and 1 difference.
    QCOMPARE(pDialog->summary(), KVBackupVerifyDialog::summaryText(QStringLiteral("one.kv740b"), 99, 1));
    QTreeWidget *pList = pDialog->list();
    QCOMPARE(pList->topLevelItemCount(), 99);
    // Column 2 holds each slot's status and column 1 the name read from the backup file.
    QCOMPARE(pList->topLevelItem(0)->text(2), QStringLiteral("same"));
    QTreeWidgetItem *pSeventh = pList->topLevelItem(6);
    QCOMPARE(pSeventh->text(1), QStringLiteral("Other Name"));
    QCOMPARE(pSeventh->text(2), QStringLiteral("1 difference"));
    QCOMPARE(pSeventh->childCount(), 1);
    // The one child line must mention the name that the unit still holds.
    QVERIFY2(pSeventh->child(0)->text(0).contains(strName), qPrintable(pSeventh->child(0)->text(0)));
    pDialog->reject();
}

void TestKVSnapshotDialogs::firmwareEraseKeepsSnapshotOrNot_data()
{
    QTest::addColumn<bool>("bUntick");
    QTest::newRow("ticked: snapshot kept and shown") << false;
    QTest::newRow("unticked: no snapshot") << true;
}

// The erase warning before a firmware update: ticked, the bank is kept first and the
// box after it says where; unticked, the update may start without one.
void TestKVSnapshotDialogs::firmwareEraseKeepsSnapshotOrNot()
{
    QFETCH(bool, bUntick);
    bool bTicked = false;
    BoxAnswerer update(
        QStringLiteral("Update"),
        [&](QDialog *pBox) {
            auto *pCheck = pBox->findChild<QCheckBox *>(QStringLiteral("KVSnapshotCheck"));
            // The box is recorded as ticked before any untick, so both rows check that it starts
            // ticked.
            bTicked = pCheck && pCheck->isChecked();
            screenshot(pBox, QStringLiteral("erase-warning"));
            if (pCheck && bUntick)
                QTest::mouseClick(pCheck, Qt::LeftButton, {}, QPoint(6, pCheck->height() / 2));
        },
        QStringLiteral("KVEraseWarning"));
    QString strKept;
    BoxAnswerer ok(
        QStringLiteral("OK"),
        [&](QDialog *pBox) {
            strKept = qobject_cast<QMessageBox *>(pBox)->text();
            screenshot(pBox, QStringLiteral("snapshot-kept"));
        },
        QStringLiteral("KVSnapshotKeptBox"));
    int iEnds = 0;
    bool bGoAhead = false;
    m_pWindow->toolbar()->confirmFirmwareErase(m_pWindow, [&](bool bOk) {
        ++iEnds;
        bGoAhead = bOk;
    });
    QTRY_VERIFY_WITH_TIMEOUT(iEnds > 0, 60000);
    QVERIFY(bGoAhead);
    QVERIFY(update.answered());
    // The callback must run exactly once, with a go-ahead in both rows.
    QCOMPARE(iEnds, 1);
    QVERIFY(bTicked);
    if (bUntick) {
        QVERIFY(!ok.answered());
        QVERIFY(snapshots().isEmpty());
        return;
    }
    QVERIFY(ok.answered());
    QCOMPARE(snapshots().size(), 1);
    const QString strSnapshot = QDir::toNativeSeparators(QDir(autoFolder()).filePath(snapshots().first()));
    QCOMPARE(strKept, KVUpdateOffer::snapshotKeptText(strSnapshot));
    QList<Json::Value> records;
    QString strError;
    // The kept snapshot must read back as a valid backup file.
    QVERIFY2(KVBackupFile::read(strSnapshot, records, strError), qPrintable(strError));
}

QTEST_MAIN(TestKVSnapshotDialogs)
#include "tst_kvsnapshotdialogs.moc"
