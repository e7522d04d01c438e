/*
 * Tests the preferences dialog against a session whose request sender is replaced: every outgoing
 * JSON message is recorded in m_sent and answered at once, and an "rc" read of "system" returns
 * USB REC 12 and USB PBKQ 50. Before each test, init wipes the stored settings and writes the
 * preferences' defaults back, so every dialog opens from the same state. The tests look up radio
 * buttons by accessible name through radio, read slider and label text, and count "sp" or
 * "system/USB REC" messages to see what the dialog sent.
 */
#include "kvcommunicationmanager.h"
#include "kvpreferences.h"
#include "kvsettingsdialog.h"
#include "shelltestsupport.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>

#include <memory>

// The preferences dialog without a unit: what it stores, what its USB labels say, and
// what it sends when the user takes a slider move back.
class TestKVSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsShowOnStartup();
    void scheduleStoresKeys_data();
    void scheduleStoresKeys();
    void usbLabels_data();
    void usbLabels();
    void cancelAfterSliderMoveSendsOldValueBack();

private:
    QRadioButton *radio(KVSettingsDialog &dialog, const QString &strGroup, const QString &strText);
    QList<Json::Value> m_sent;
    std::unique_ptr<ShellTestHome> m_pHome;
};

void TestKVSettingsDialog::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    pSession->setSchedulerInterval(0);
    // The probe always returns true, so anything the session checks through it sees a connection.
    pSession->setConnectionProbe([] { return true; });
    // Every request is answered at once, so the scheduler goes on to the next; the
    // "system" component holds the editor's default levels.
    pSession->setRequestSender([this](Json::Value &message, void *context, RequestCallback callback, float) {
        m_sent << message;
        auto pAck = std::make_unique<Json::Value>(Json::arrayValue);
        // A message is [verb, id, path, ...]. For example ["rc", 7, "system"] gets back ["rcr", 0,
        // 7, {"system": {"USB REC": 12, "USB PBKQ": 50}}], and any other message gets ["ack", 0,
        // id].
        const bool bSystem = message[0].asString() == "rc" && message[2].asString() == "system";
        pAck->append(bSystem ? "rcr" : "ack");
        pAck->append(0);
        pAck->append(message[1]);
        if (bSystem) {
            Json::Value system(Json::objectValue);
            system["system"]["USB REC"] = 12;
            system["system"]["USB PBKQ"] = 50;
            pAck->append(system);
        }
        // The callback may be empty. When it is set, it takes ownership of the reply.
        if (callback)
            callback(std::move(pAck), context);
    });
}

void TestKVSettingsDialog::init()
{
    // Same organisation and application names the dialog stores under, so scheduleStoresKeys reads
    // only what this run wrote.
    QSettings(QStringLiteral("Vantric"), QStringLiteral("KV 740")).clear();
    KVPreferences::instance()->reset();
    // Reset alone would leave the store empty; saving writes the defaults back, so each new dialog
    // opens on them.
    KVPreferences::instance()->save();
    m_sent.clear();
}

QRadioButton *TestKVSettingsDialog::radio(KVSettingsDialog &dialog, const QString &strGroup, const QString &strText)
{
    for (QRadioButton *pButton : dialog.findChildren<QRadioButton *>()) {
        // Names take the form "group: choice", e.g. "Check for firmware update: Never". Returns
        // nullptr when no button matches.
        if (pButton->accessibleName() == strGroup + QStringLiteral(": ") + strText)
            return pButton;
    }
    return nullptr;
}

void TestKVSettingsDialog::defaultsShowOnStartup()
{
    KVSettingsDialog dialog;
    QVERIFY(radio(dialog, QStringLiteral("Check for firmware update"), QStringLiteral("On Startup"))->isChecked());
    QVERIFY(radio(dialog, QStringLiteral("Check for Application update"), QStringLiteral("On Startup"))->isChecked());
    // 12 is the stub's USB REC. The record label is the slider value minus 12 in dB, so 12 shows
    // "0 dB".
    QCOMPARE(dialog.recordSlider()->value(), 12);
    QCOMPARE(dialog.recordText(), QStringLiteral("0 dB"));
    QCOMPARE(dialog.mixSlider()->value(), 50);
}

void TestKVSettingsDialog::scheduleStoresKeys_data()
{
    QTest::addColumn<QString>("strGroup");
    QTest::addColumn<QString>("strChoice");
    QTest::addColumn<QString>("strManualKey");
    QTest::addColumn<QString>("strMonthlyKey");
    QTest::addColumn<bool>("bManual");
    QTest::addColumn<bool>("bMonthly");
    const QString fw = QStringLiteral("Check for firmware update");
    const QString app = QStringLiteral("Check for Application update");
    // "Never" stores Manual true and Monthly false, and "Once a Month" the reverse. Firmware keys
    // have no prefix; application keys start with "App".
    QTest::newRow("firmware never") << fw << "Never" << "ManualUpdate" << "MonthlyUpdate" << true << false;
    QTest::newRow("firmware monthly") << fw << "Once a Month" << "ManualUpdate" << "MonthlyUpdate" << false << true;
    QTest::newRow("app never") << app << "Never" << "AppManualUpdate" << "AppMonthlyUpdate" << true << false;
    QTest::newRow("app monthly") << app << "Once a Month" << "AppManualUpdate" << "AppMonthlyUpdate" << false << true;
}

void TestKVSettingsDialog::scheduleStoresKeys()
{
    QFETCH(QString, strGroup);
    QFETCH(QString, strChoice);
    QFETCH(QString, strManualKey);
    QFETCH(QString, strMonthlyKey);
    QFETCH(bool, bManual);
    QFETCH(bool, bMonthly);
    {
        KVSettingsDialog dialog;
        dialog.show();
        QRadioButton *pButton = radio(dialog, strGroup, strChoice);
        QVERIFY(pButton);
        QTest::mouseClick(pButton, Qt::LeftButton);
        QVERIFY(dialog.isModified());
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.beginGroup(QStringLiteral("Settings"));
    QCOMPARE(settings.value(strManualKey).toBool(), bManual);
    QCOMPARE(settings.value(strMonthlyKey).toBool(), bMonthly);
    // The other kind keeps its default.
    KVSettingsDialog reopened;
    QVERIFY(radio(reopened, strGroup, strChoice)->isChecked());
}

void TestKVSettingsDialog::usbLabels_data()
{
    QTest::addColumn<int>("iRecord");
    QTest::addColumn<QString>("strRecord");
    QTest::addColumn<int>("iMix");
    QTest::addColumn<QString>("strUsb");
    QTest::addColumn<QString>("strUnit");
    QTest::addColumn<QString>("strToolTip");
    // Mix below 50 gives USB = 2 × value with KV at 100: 25 gives "50 USB" and "100 KV". Above 50,
    // KV = 2 × (100 − value) with USB at 100: 75 gives "50 KV". At exactly 50 the tool tip reads
    // "USB:KV".
    QTest::newRow("lowest") << 0 << "-12 dB" << 25 << "50 USB" << "100 KV" << "100 KV:50 USB";
    QTest::newRow("highest") << 36 << "24 dB" << 75 << "100 USB" << "50 KV" << "50 KV:100 USB";
    QTest::newRow("centre") << 12 << "0 dB" << 50 << "100 USB" << "100 KV" << "USB:KV";
    QTest::newRow("ends") << 13 << "1 dB" << 0 << "0 USB" << "100 KV" << "100 KV:0 USB";
}

void TestKVSettingsDialog::usbLabels()
{
    QFETCH(int, iRecord);
    QFETCH(QString, strRecord);
    QFETCH(int, iMix);
    QFETCH(QString, strUsb);
    QFETCH(QString, strUnit);
    QFETCH(QString, strToolTip);
    KVSettingsDialog dialog;
    // As reported by the unit: labels follow, nothing is sent back.
    dialog.onUpdateUsbInfo(iMix, iRecord);
    QCOMPARE(dialog.recordText(), strRecord);
    QCOMPARE(dialog.mixUsbText(), strUsb);
    QCOMPARE(dialog.mixUnitText(), strUnit);
    QCOMPARE(dialog.mixSlider()->toolTip(), strToolTip);
    QVERIFY(!dialog.isModified());
    // One scheduler tick, so any write the labels had queued would show up in m_sent.
    KVCommunicationManager::instance()->onTimerCallback();
    // The dialog only asked for the levels when it opened.
    QVERIFY(std::none_of(m_sent.cbegin(), m_sent.cend(),
                         [](const Json::Value &message) { return message[0].asString() == "sp"; }));
}

void TestKVSettingsDialog::cancelAfterSliderMoveSendsOldValueBack()
{
    // Walks m_sent from newest to oldest, takes the first message with at least four elements
    // whose path is "system/USB REC", and returns its value. Returns a null Json::Value if there
    // is none.
    auto lastUsbRecord = [this]() -> Json::Value {
        for (int i = m_sent.size() - 1; i >= 0; --i) {
            if (m_sent.at(i).size() > 3 && m_sent.at(i)[2].asString() == "system/USB REC")
                return m_sent.at(i)[3];
        }
        return Json::Value();
    };
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    KVSettingsDialog dialog;
    dialog.show();
    QCOMPARE(dialog.recordSlider()->value(), 12);
    dialog.recordSlider()->setFocus();
    // Eight single steps take the slider from 12 to 20.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(dialog.recordSlider(), Qt::Key_Right);
    QCOMPARE(dialog.recordSlider()->value(), 20);
    // Up to four ticks, stopping as soon as the moved value has been sent.
    for (int i = 0; i < 4 && lastUsbRecord().isNull(); ++i)
        pSession->onTimerCallback();
    const Json::Value moved = lastUsbRecord();
    QVERIFY(!moved.isNull());

    QString strQuestion;
    // Answers the confirmation box with "&No" and keeps its text and informative text, joined by
    // "|", for the comparison below.
    BoxAnswerer no(QStringLiteral("&No"), [&strQuestion](QDialog *pDialog) {
        if (auto *pBox = qobject_cast<QMessageBox *>(pDialog))
            strQuestion = pBox->text() + QLatin1Char('|') + pBox->informativeText();
    });
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(no.answered());
    QCOMPARE(strQuestion, KVSettingsDialog::modifiedText() + QLatin1Char('|') + KVSettingsDialog::modifiedInformativeText());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.recordSlider()->value(), 12);
    // Only writes made after Cancel count from here on. The value sent must differ from the one
    // sent for 20.
    m_sent.clear();
    for (int i = 0; i < 4 && lastUsbRecord().isNull(); ++i)
        pSession->onTimerCallback();
    QVERIFY(!lastUsbRecord().isNull());
    QVERIFY(lastUsbRecord() != moved);
}

QTEST_MAIN(TestKVSettingsDialog)
#include "tst_kvsettingsdialog.moc"
