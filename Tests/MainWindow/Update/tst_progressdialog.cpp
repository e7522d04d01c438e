/*
 * Tests the update progress dialog through its slots and through a real download job, plus the
 * offer and erase-warning texts. Each test builds its own dialog, so no state carries between
 * tests. The _data slots make their partners run once per row.
 */
#include "kvfirmwareupdatejob.h"
#include "kvupdateoffer.h"
#include "progressdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

// The update progress dialog as the update jobs drive it, and the texts of the offers.
class TestProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void cannotBeClosedWhileRunning();
    void flashingShowsWarningAndProgress();
    void failureShowsMessageWithOk();
    void cancelStopsTheDownload();
    void offerTexts_data();
    void offerTexts();
    void eraseWarningChoices_data();
    void eraseWarningChoices();
};

void TestProgressDialog::cannotBeClosedWhileRunning()
{
    ProgressDialog dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // While an operation runs, both Escape and close() are refused. onOperationFinished() then
    // shows the OK button, which closes the dialog.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    dialog.onOperationFinished(QStringLiteral("Device firmware is up to date."), false);
    QPushButton *pOk = dialog.findChild<QPushButton *>(QStringLiteral("OkProgress"));
    QVERIFY(pOk && pOk->isVisible());
    QTest::mouseClick(pOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

void TestProgressDialog::flashingShowsWarningAndProgress()
{
    ProgressDialog dialog;
    dialog.show();
    auto *pWarning = dialog.findChild<QLabel *>(QStringLiteral("KVWarningIcon"));
    QVERIFY(pWarning && !pWarning->isVisible());
    dialog.onUpdateText(QStringLiteral("Updating firmware..."));
    QVERIFY(pWarning->isVisible());
    auto *pBar = dialog.findChild<QProgressBar *>();
    QVERIFY(!pBar->isVisible());
    // A total of 4096 with 1024 done gives 1024 × 100 / 4096 = 25. A zero total hides the bar
    // again.
    dialog.onProgress(4096, 1024);
    QVERIFY(pBar->isVisible());
    QCOMPARE(pBar->value(), 25);
    dialog.onProgress(0, 0);
    QVERIFY(!pBar->isVisible());
}

void TestProgressDialog::failureShowsMessageWithOk()
{
    ProgressDialog dialog;
    // The spy is created before the dialog is shown. Clicking OK after the failure must emit
    // syncPresets exactly once.
    QSignalSpy sync(&dialog, &ProgressDialog::syncPresets);
    dialog.show();
    dialog.onUpdateText(QStringLiteral("Updating firmware..."));
    dialog.onOperationFinished(QStringLiteral("Firmware Update failed. Please try updating again."), true);
    QCOMPARE(dialog.text(), QStringLiteral("Firmware Update failed. Please try updating again."));
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("KVWarningIcon"))->isVisible());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("CancelProgress"))->isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("OkProgress")), Qt::LeftButton);
    QCOMPARE(sync.count(), 1);
    QVERIFY(!dialog.isVisible());
}

// An installer download from a server that never answers: Cancel ends the job, and
// the dialog says so with OK.
void TestProgressDialog::cancelStopsTheDownload()
{
    QTcpServer silent;
    // Port 0 lets the system pick a free port. Nothing ever reads or answers the connection, so
    // the download stays open until Cancel.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::downloadInstaller(
        QUrl(QStringLiteral("http://127.0.0.1:%1/app/OrrelSetup.exe").arg(silent.serverPort()))));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    ProgressDialog dialog;
    dialog.follow(pJob.get());
    dialog.show();
    pJob->start();
    // Waiting for the connection makes sure Cancel hits a download that is actually in progress.
    QTRY_VERIFY(silent.hasPendingConnections());
    auto *pCancel = dialog.findChild<QPushButton *>(QStringLiteral("CancelProgress"));
    QVERIFY(pCancel && pCancel->isVisible());
    QTest::mouseClick(pCancel, Qt::LeftButton);
    // Checked right after the click without waiting, so finished must already have been emitted
    // during the click itself.
    QCOMPARE(ends.count(), 1);
    QCOMPARE(dialog.text(), KVFirmwareUpdateJob::cancelledText());
    QVERIFY(dialog.isVisible());
    auto *pOk = dialog.findChild<QPushButton *>(QStringLiteral("OkProgress"));
    QVERIFY(pOk && pOk->isVisible());
    QVERIFY(!pCancel->isVisible());
    QTest::mouseClick(pOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

void TestProgressDialog::offerTexts_data()
{
    QTest::addColumn<bool>("bFirmware");
    QTest::addColumn<QString>("strCurrent");
    QTest::addColumn<QString>("strExpected");
    QTest::newRow("firmware") << true << "01.02.03.04"
                              << "New firmware version available.\nCurrent: 01.02.03.04\nNew: 2.0\nDo you want to update?";
    // With "0" as the current version, the text shows "waiting for update" instead of a version.
    QTest::newRow("firmware missing") << true << "0"
                                      << "New firmware version available.\nCurrent: waiting for update\nNew: 2.0\nDo "
                                         "you want to update?";
    QTest::newRow("application") << false << "1.0.0"
                                 << "New application version available.\nCurrent: 1.0.0\nNew: 2.0\nDo you want to "
                                    "download and update?";
}

void TestProgressDialog::offerTexts()
{
    QFETCH(bool, bFirmware);
    QFETCH(QString, strCurrent);
    QFETCH(QString, strExpected);
    const QString strText = bFirmware ? KVUpdateOffer::firmwareOfferText(strCurrent, QStringLiteral("2.0"))
                                      : KVUpdateOffer::applicationOfferText(strCurrent, QStringLiteral("2.0"));
    QCOMPARE(strText, strExpected);
}

void TestProgressDialog::eraseWarningChoices_data()
{
    QTest::addColumn<QString>("strButton");
    QTest::addColumn<int>("iChoice");
    QTest::newRow("update") << "Update" << int(KVUpdateOffer::EraseUpdate);
    QTest::newRow("backup") << "Backup" << int(KVUpdateOffer::EraseBackup);
    QTest::newRow("cancel") << "Cancel" << int(KVUpdateOffer::EraseCancel);
}

void TestProgressDialog::eraseWarningChoices()
{
    QFETCH(QString, strButton);
    QFETCH(int, iChoice);
    QString strText;
    // askEraseWarning() blocks in its own modal loop, and this timer fires inside that loop. It
    // records the active box's text and clicks the button with the row's caption.
    QTimer::singleShot(100, [&] {
        auto *pBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        strText = pBox->text();
        for (QAbstractButton *pButton : pBox->buttons()) {
            if (pButton->text() == strButton)
                QTest::mouseClick(pButton, Qt::LeftButton);
        }
    });
    // The returned enum is compared as an int with the row's expected choice.
    QCOMPARE(int(KVUpdateOffer::askEraseWarning(nullptr)), iChoice);
    QCOMPARE(strText, KVUpdateOffer::eraseWarningText());
}

QTEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
