#include "kvappstyle.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvmainwindow.h"
#include "kvtitlewidget.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QMessageBox>
#include <QSlider>
#include <QtTest>

#include <memory>

// What the user is told when the hand-shake fails on kv740-sim: one box per failure,
// with its reason, whether the session, the factory read or the name load saw it first.
// And the two preset level controls, which show one value.
class TestKVFailureBoxes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void oneBoxPerFailure_data();
    void oneBoxPerFailure();
    void presetLevelControlsFollowEachOther();

private:
    bool openEditor(const QStringList &simArguments);
    static QList<QMessageBox *> openBoxes();

    std::unique_ptr<ShellTestHome> m_pHome;
    std::unique_ptr<SimulatorProcess> m_pSim;
    KVMainWindow *m_pWindow = nullptr;
};

QList<QMessageBox *> TestKVFailureBoxes::openBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (auto *pBox = qobject_cast<QMessageBox *>(pWidget); pBox && pBox->isVisible())
            boxes << pBox;
    }
    return boxes;
}

bool TestKVFailureBoxes::openEditor(const QStringList &simArguments)
{
    // A fresh home: the factory presets are read again.
    m_pHome = std::make_unique<ShellTestHome>();
    if (!simArguments.isEmpty()) {
        m_pSim = std::make_unique<SimulatorProcess>(simArguments);
        if (!m_pSim->start()) {
            qWarning("%s", qPrintable(m_pSim->errorString()));
            return false;
        }
    }
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    if (!m_pWindow->initialize() || !KVAppStyle::install(qApp))
        return false;
    m_pWindow->finishSplashTimer();
    return true;
}

void TestKVFailureBoxes::cleanup()
{
    for (QMessageBox *pBox : openBoxes())
        pBox->done(QMessageBox::Ok);
    if (m_pWindow) {
        m_pWindow->close();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    if (m_pSim)
        QVERIFY(m_pSim->stop());
    m_pSim.reset();
    m_pHome.reset();
}

void TestKVFailureBoxes::oneBoxPerFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    // The session's message and the hand-shake's failure carry the same words.
    QTest::newRow("subscription refused") << "nack:sbs" << "Failed to load presets. Please reconnect the device.";
    // The read's own box and the synchronisation's failure: one, with the reason.
    QTest::newRow("factory read refused")
        << "nack:banks/factory/3" << "Loading Presets from the device failed. Please relaunch the application.\n";
    QTest::newRow("name load refused")
        << "nack:banks/user/5/name"
        << "Loading Presets from the device failed. Please relaunch the application or reconnect the device.\n";
}

void TestKVFailureBoxes::oneBoxPerFailure()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QVERIFY(openEditor({QStringLiteral("--fault"), fault}));
    QTRY_COMPARE_WITH_TIMEOUT(m_pWindow->connection()->step(), KVDeviceConnection::Failed, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!openBoxes().isEmpty(), 10000);
    // Whatever else was on its way has arrived by now.
    QTest::qWait(1500);
    const QList<QMessageBox *> boxes = openBoxes();
    QStringList texts;
    for (QMessageBox *pBox : boxes)
        texts << pBox->text();
    QVERIFY2(boxes.size() == 1, qPrintable(texts.join(QStringLiteral(" | "))));
    QVERIFY2(texts.first().startsWith(text), qPrintable(texts.first()));
}

void TestKVFailureBoxes::presetLevelControlsFollowEachOther()
{
    QVERIFY(openEditor({}));
    auto *pTitle = m_pWindow->titleWidget()->findChild<QSlider *>(QStringLiteral("KVTitleVolumeSlider"));
    auto *pAmp = m_pWindow->findChild<QSlider *>(QStringLiteral("KVVolumeSlider"));
    QVERIFY(pTitle && pAmp);
    QSignalSpy ampMoved(pAmp, &QSlider::valueChanged);
    pTitle->setFocus();
    QTest::keyClick(pTitle, Qt::Key_Right);
    QCOMPARE(pAmp->value(), pTitle->value());
    pAmp->setFocus();
    QTest::keyClick(pAmp, Qt::Key_Up);
    QTest::keyClick(pAmp, Qt::Key_Up);
    QCOMPARE(pTitle->value(), pAmp->value());
    // The follower moved silently: only the user's own moves reached the session.
    QCOMPARE(ampMoved.count(), 2);
}

QTEST_MAIN(TestKVFailureBoxes)
#include "tst_kvfailureboxes.moc"
