/*
 * Tests cancelling the long transfers (backup, restore, user-name load and factory read) against
 * the simulator. init gives each test a fresh home with its own simulator state folder. A test
 * plugs the unit and hooks a cancel onto a progress signal through cancelAfter, so the cancel
 * lands on a known preset. It then starts the transfer, waits for exactly one cancelled signal and
 * checks its text and what was left on disk or on the unit. When no fault was injected, it runs
 * the same transfer again and requires a whole result. cleanup always drops the hook, but unplugs
 * and checks for zero violations only after plugUnit has been called.
 */
#include "kvbackupfile.h"
#include "kvdatabasemanager.h"
#include "kvpaths.h"
#include "kvpresetsynchroniser.h"
#include "kvpresettransfer.h"
#include "kvsyncfile.h"
#include "kvtransfertext.h"
#include "libraryunitfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <atomic>

// Cancelling the long transfers against kv740-sim: each stops at a preset boundary,
// says how far it got, leaves nothing half-written, and the next transfer runs whole.
//
// The cancel is made from the serial thread, inside the progress report of preset N
// (a direct connection), so where it lands does not depend on timing: the request for
// preset N + 1 is already on its way and is the last one answered.
class TestKVTransferCancel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledTextNamesBothSides_data();
    void cancelledTextNamesBothSides();
    void backupCancelLeavesNoFile_data();
    void backupCancelLeavesNoFile();
    void restoreCancelSaysWhichSlotsWereWritten_data();
    void restoreCancelSaysWhichSlotsWereWritten();
    void nameLoadCancelKeepsTheNamesRead();
    void factoryReadCancelIsReadWholeNextTime();

private:
    // The folder lives under the fixture's home, and init makes a new home each time, so no
    // simulator state carries over from one test to the next.
    QString stateDir() { return m_fixture.home().filePath(QStringLiteral("simstate")); }
    bool plugUnit(const QStringList &arguments = {})
    {
        // The flag is set before plugging, so cleanup tries to unplug even when plugging failed.
        m_bPlugged = true;
        return m_fixture.plugUnit(QStringList{QStringLiteral("--state-dir"), stateDir()} + arguments);
    }
    // Subscribes only if plugging succeeded, because of the short-circuit.
    bool connectUnit(const QStringList &arguments = {}) { return plugUnit(arguments) && m_fixture.subscribe(); }
    QString unitName(int iSlot)
    {
        // Reads the simulator's own copy of user slot iSlot, whose path is 0-based, rather than
        // anything cached by the application.
        return QString::fromStdString(
            m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(iSlot))["name"].asString());
    }
    /// Calls cancelTransfer() on the serial thread when the session reports preset iAfter.
    template <typename Signal>
    void cancelAfter(Signal signal, int iAfter)
    {
        KVCommunicationManager *pSession = KVCommunicationManager::instance();
        // The counter is shared and atomic because the lambda runs on the serial thread and
        // outlives this call.
        auto pCount = std::make_shared<std::atomic<int>>(0);
        // Only one hook is kept per test: a second call would overwrite the handle, and the
        // earlier connection could then no longer be dropped through m_cancel.
        m_cancel = connect(
            pSession, signal, this,
            [pSession, pCount, iAfter] {
                // The pre-increment makes the iAfter-th report the one that cancels. With iAfter
                // 10, the cancel comes inside the tenth report, while the request for the eleventh
                // preset is already out.
                if (++*pCount == iAfter)
                    pSession->cancelTransfer();
            },
            Qt::DirectConnection);
    }

    LibraryUnitFixture m_fixture;
    bool m_bPlugged = false;
    QMetaObject::Connection m_cancel;
};

void TestKVTransferCancel::init()
{
    QVERIFY(m_fixture.newHome());
    QDir().mkpath(stateDir());
}

void TestKVTransferCancel::cleanup()
{
    // Disconnects first, so a late progress report can't cancel a transfer in the next test.
    disconnect(m_cancel);
    // cancelledTextNamesBothSides never plugs, so it leaves here.
    if (!m_bPlugged)
        return;
    m_bPlugged = false;
    QVERIFY(m_fixture.unplugUnit());
    // The fixture must report no violations once the unit is unplugged.
    QCOMPARE(m_fixture.violations(), 0);
}

void TestKVTransferCancel::cancelledTextNamesBothSides_data()
{
    QTest::addColumn<int>("iDone");
    QTest::addColumn<QString>("strText");
    // The rows cover 0, 1, a middle value, one short of all, and all, so each singular, plural and
    // range wording is exercised. For 37 the done range is 1-37 and the rest is 38-99.
    QTest::newRow("none") << 0 << QStringLiteral("Restore cancelled: no preset was written.");
    QTest::newRow("first") << 1 << QStringLiteral("Restore cancelled: preset 1 was written, 2-99 were not.");
    QTest::newRow("middle") << 37 << QStringLiteral("Restore cancelled: presets 1-37 were written, 38-99 were not.");
    QTest::newRow("all but one") << 98
                                 << QStringLiteral("Restore cancelled: presets 1-98 were written, 99 was not.");
    QTest::newRow("all") << 99 << QStringLiteral("Restore cancelled: all 99 presets were written.");
}

void TestKVTransferCancel::cancelledTextNamesBothSides()
{
    QFETCH(int, iDone);
    QFETCH(QString, strText);
    // The arguments are the operation word, the count done, the total and the past participle.
    QCOMPARE(KVTransferText::cancelledText(QStringLiteral("Restore"), iDone, 99, QStringLiteral("written")),
             strText);
}

void TestKVTransferCancel::backupCancelLeavesNoFile_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("iCancelAfter");
    QTest::addColumn<bool>("bFileExists");
    QTest::addColumn<QString>("strOutcome");
    // Cancelling on report 10 yields 1-11 read, because the eleventh request was already sent and
    // its answer is still taken.
    QTest::newRow("mid-bank, over an earlier backup")
        << QStringList() << 10 << true
        << QStringLiteral("Backup cancelled: presets 1-11 were read, 12-99 were not. No backup file was written; "
                          "mine.kv740b is unchanged.");
    // The unit stays silent on preset 31: the cancel ends the wait at its time-out, without a resend.
    QTest::newRow("unit silent, new file")
        << QStringList{QStringLiteral("--fault"), QStringLiteral("silent:banks/user/30")} << 30 << false
        << QStringLiteral("Backup cancelled: presets 1-30 were read, 31-99 were not. No backup file was written.");
}

void TestKVTransferCancel::backupCancelLeavesNoFile()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, iCancelAfter);
    QFETCH(bool, bFileExists);
    QFETCH(QString, strOutcome);
    QVERIFY(plugUnit(simArguments));
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    QVERIFY(!pSession->cancelTransfer()); // nothing runs yet
    const QString target = m_fixture.home().filePath(QStringLiteral("mine.kv740b"));
    if (bFileExists)
        QVERIFY(writeBytes(target, "the earlier backup"));

    KVPresetTransfer transfer(pSession, KVDatabaseManager::instance());
    QSignalSpy cancelled(&transfer, &KVPresetTransfer::backupCancelled);
    QSignalSpy failed(&transfer, &KVPresetTransfer::backupFailed);
    QSignalSpy finished(&transfer, &KVPresetTransfer::backupFinished);
    // The hook is installed before startBackup, so the counted reports start with the first
    // preset.
    cancelAfter(&KVCommunicationManager::updateBackUpProgressDialog, iCancelAfter);
    QVERIFY(transfer.startBackup(target));
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 60000);
    QCOMPARE(cancelled.first().first().toString(), strOutcome);
    QTest::qWait(300); // a second end, or a late reply, would arrive now
    QCOMPARE(cancelled.size(), 1);
    QVERIFY(failed.isEmpty());
    QVERIFY(finished.isEmpty());
    QVERIFY(pSession->lastTransferCancelled());
    QVERIFY(!pSession->cancelTransfer());
    QVERIFY(!transfer.isRunning());
    // The comparison relies on fileBytes giving "<missing>" for an absent file, so a new target
    // must not have been created.
    QCOMPARE(fileBytes(target), bFileExists ? QByteArray("the earlier backup") : QByteArray("<missing>"));
    // The staging folder must be gone as well, so no partial output remains anywhere.
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
    if (!simArguments.isEmpty())
        return; // the silent preset would stop the next backup too

    // The next backup on the same connection is whole: no reply of the cancelled one mixes in.
    disconnect(m_cancel);
    QVERIFY(transfer.startBackup(target));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    QVERIFY(!pSession->lastTransferCancelled());
    QByteArray expected;
    // The expected file is the record text of all 99 unit slots, concatenated in slot order 0 to
    // 98.
    for (int i = 0; i < 99; ++i)
        expected += KVBackupFile::recordText(m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(i))).toUtf8();
    QCOMPARE(fileBytes(target), expected);
}

void TestKVTransferCancel::restoreCancelSaysWhichSlotsWereWritten_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("iCancelAfter");
    QTest::addColumn<int>("iWritten");
    QTest::addColumn<QString>("strOutcome");
    // Cancelling on report 36 leaves 37 written, for the same in-flight reason as the backup.
    QTest::newRow("mid-bank") << QStringList() << 36 << 37
                              << QStringLiteral("Restore cancelled: presets 1-37 were written, 38-99 were not.");
    // Every slot write goes unanswered: the cancel ends the first wait; what the unit did is unknown.
    QTest::newRow("unit silent")
        << QStringList{QStringLiteral("--fault"), QStringLiteral("silent:banks/user")} << 0 << 0
        << QStringLiteral("Restore cancelled: no preset was written. The unit did not answer for preset 1, so it "
                          "may have been written after all.");
}

void TestKVTransferCancel::restoreCancelSaysWhichSlotsWereWritten()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, iCancelAfter);
    QFETCH(int, iWritten);
    QFETCH(QString, strOutcome);
    QVERIFY(plugUnit(simArguments));
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    QStringList before;
    QString text;
    // Builds a backup whose names, "Restored 1" to "Restored 99", differ from the unit's. The old
    // names are kept in before, so written and unwritten slots can be told apart.
    for (int i = 0; i < 99; ++i) {
        Json::Value preset = m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(i));
        before << QString::fromStdString(preset["name"].asString());
        preset["name"] = QStringLiteral("Restored %1").arg(i + 1).toStdString();
        text += KVBackupFile::recordText(preset);
    }
    const QString file = m_fixture.home().filePath(QStringLiteral("renamed.kv740b"));
    QVERIFY(writeBytes(file, text.toUtf8()));

    KVPresetTransfer transfer(pSession, KVDatabaseManager::instance());
    QSignalSpy cancelled(&transfer, &KVPresetTransfer::restoreCancelled);
    QSignalSpy failed(&transfer, &KVPresetTransfer::restoreFailed);
    QSignalSpy finished(&transfer, &KVPresetTransfer::restoreFinished);
    QSignalSpy namesRead(pSession, &KVCommunicationManager::updateUserPresetTreeAfterSync);
    // The progress hook applies only when a report count is given.
    if (iCancelAfter > 0)
        cancelAfter(&KVCommunicationManager::updateRestoreProgressDialog, iCancelAfter);
    QVERIFY(transfer.startRestore(file));
    if (iCancelAfter == 0)
        QVERIFY(pSession->cancelTransfer());
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 60000);
    QCOMPARE(cancelled.first().first().toString(), strOutcome);
    // restoredCount must equal the number of slots actually written.
    QCOMPARE(transfer.restoredCount(), iWritten);
    QVERIFY(failed.isEmpty());
    QVERIFY(finished.isEmpty());
    // The cache no longer matches the unit: its user names are read again.
    QTRY_COMPARE_WITH_TIMEOUT(namesRead.size(), 1, 60000);
    if (!simArguments.isEmpty())
        return;
    // Checks the first and the last written slot (0 and 36 in the mid-bank row).
    for (int i : {0, iWritten - 1})
        QCOMPARE(unitName(i), QStringLiteral("Restored %1").arg(i + 1));
    // Checks that the first unwritten slot (37) and the final slot (98) kept their old names.
    for (int i : {iWritten, 98})
        QCOMPARE(unitName(i), before.at(i));

    disconnect(m_cancel);
    QVERIFY(transfer.startRestore(file));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    // The count stays 1, so the successful rerun raised no further cancel.
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(transfer.restoredCount(), 99);
    // After the whole rerun, the first slot, the one at iWritten and the last slot all carry the
    // new names.
    for (int i : {0, iWritten, 98})
        QCOMPARE(unitName(i), QStringLiteral("Restored %1").arg(i + 1));
}

void TestKVTransferCancel::nameLoadCancelKeepsTheNamesRead()
{
    QVERIFY(connectUnit());
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    QSignalSpy cancelled(pSession, &KVCommunicationManager::loadingPresetsCancelled);
    QSignalSpy failed(pSession, &KVCommunicationManager::loadingPresetsFailed);
    QSignalSpy names(pSession, &KVCommunicationManager::insertRowInDbForPreset);
    QSignalSpy over(pSession, &KVCommunicationManager::updateUserPresetTreeAfterSync);
    // Cancelling on report 4 gives the message 1-5 read and five insert signals, the last for
    // 0-based index 4.
    cancelAfter(&KVCommunicationManager::updateProgressDialogForPresetName, 4);
    pSession->loadUserPresetNames(0);
    // updateUserPresetTreeAfterSync is emitted even when the load was cancelled, so the test waits
    // on it.
    QTRY_COMPARE_WITH_TIMEOUT(over.size(), 1, 60000);
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.first().first().toString(),
             QStringLiteral("Loading user presets cancelled: presets 1-5 were read, 6-99 were not."));
    // The cancel message is also kept as the session's last error.
    QCOMPARE(pSession->lastError(), cancelled.first().first().toString());
    QVERIFY(failed.isEmpty());
    QCOMPARE(names.size(), 5);
    QCOMPARE(names.last().at(1).toInt(), 4);

    disconnect(m_cancel);
    names.clear();
    pSession->loadUserPresetNames(0);
    // A second tree update without a second cancel means the rerun ran to the end.
    QTRY_COMPARE_WITH_TIMEOUT(over.size(), 2, 60000);
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(names.size(), 99);
    for (int i : {0, 5, 98}) {
        QCOMPARE(names.at(i).at(1).toInt(), i);
        QCOMPARE(names.at(i).at(0).toString(), unitName(i));
    }
}

void TestKVTransferCancel::factoryReadCancelIsReadWholeNextTime()
{
    // Factory preset 21 goes unanswered: the read is surely still running when cancelled.
    QVERIFY(connectUnit({QStringLiteral("--fault"), QStringLiteral("silent:banks/factory/20")}));
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    // Returns false when no factory read is running.
    QVERIFY(!pDatabase->cancelFactoryRead());
    {
        KVPresetSynchroniser synchroniser(KVCommunicationManager::instance(), pDatabase);
        QSignalSpy cancelled(pDatabase, &KVDatabaseManager::loadPresetCancelled);
        QSignalSpy loadFailed(pDatabase, &KVDatabaseManager::loadPresetFailed);
        QSignalSpy syncFailed(&synchroniser, &KVPresetSynchroniser::synchronisationFailed);
        QSignalSpy written(&synchroniser, &KVPresetSynchroniser::syncIdWritten);
        QSignalSpy namesLoaded(&synchroniser, &KVPresetSynchroniser::userPresetNamesLoaded);
        int iReports = 0;
        // The lambda captures locals by reference, so the synchroniser is used as context. Its
        // destruction at the end of this block drops the connection before those locals go away.
        connect(pDatabase, &KVDatabaseManager::updateProgressDialog, &synchroniser, [&] {
            if (++iReports == 20)
                QVERIFY(pDatabase->cancelFactoryRead());
        });
        synchroniser.onSubscribedToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 60000);
        QCOMPARE(cancelled.first().first().toString(),
                 QStringLiteral("Loading factory presets cancelled: presets 1-20 were read, 21-99 were not. They "
                                "are read again at the next connection."));
        QVERIFY(pDatabase->isReady());
        // The 20 rows read before the cancel are kept in the database.
        QCOMPARE(pDatabase->countPresetsOfType(PresetTypeFactory), 20);
        // The synchronisation goes on with the user names, and gives the unit no new sync id.
        QTRY_COMPARE_WITH_TIMEOUT(namesLoaded.size(), 1, 60000);
        QVERIFY(loadFailed.isEmpty());
        QVERIFY(syncFailed.isEmpty());
        QVERIFY(written.isEmpty());
        // Neither a sync-id signal nor a sync file appears, so the unit is not marked as
        // synchronised.
        QVERIFY(!QFileInfo::exists(KVSyncFile::path()));
        // Still 20, so no progress was reported after the cancel.
        QCOMPARE(iReports, 20);
    }

    // The next connection finds 20 rows and reads the whole factory bank.
    QVERIFY(m_fixture.unplugUnit());
    QVERIFY(connectUnit());
    KVPresetSynchroniser synchroniser(KVCommunicationManager::instance(), pDatabase);
    QSignalSpy read(&synchroniser, &KVPresetSynchroniser::factoryPresetsRead);
    QSignalSpy namesLoaded(&synchroniser, &KVPresetSynchroniser::userPresetNamesLoaded);
    synchroniser.onSubscribedToDevice();
    QTRY_COMPARE_WITH_TIMEOUT(namesLoaded.size(), 1, 120000);
    QCOMPARE(read.size(), 1);
    // The whole factory bank is present after the rerun, not only the 20 rows kept earlier.
    QCOMPARE(pDatabase->countPresetsOfType(PresetTypeFactory), 99);
}

// No widgets are used, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestKVTransferCancel)
#include "tst_kvtransfercancel.moc"
