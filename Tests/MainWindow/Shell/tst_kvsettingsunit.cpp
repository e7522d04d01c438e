#include "editortestfixture.h"
#include "kvsettingsdialog.h"
#include "shelltestsupport.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

// The settings dialog on kv740-sim: it shows the USB levels the unit holds (20 and 70,
// not the editor's defaults), and Cancel after a slider move puts back the unit's own
// value and sends nothing for the slider left alone.
class TestKVSettingsUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsUnitLevelsAndCancelKeepsThem();

private:
    EditorTestFixture m_fixture;
};

void TestKVSettingsUnit::initTestCase()
{
    QVERIFY(m_fixture.setUpResources());
    QVERIFY(m_fixture.startUnit());
    QVERIFY(m_fixture.waitIdle());
}

void TestKVSettingsUnit::cleanupTestCase()
{
    QVERIFY(m_fixture.stopUnit());
}

void TestKVSettingsUnit::showsUnitLevelsAndCancelKeepsThem()
{
    QCOMPARE(m_fixture.control(QStringLiteral("property system/USB REC")), QStringLiteral("ok 20"));
    QCOMPARE(m_fixture.control(QStringLiteral("property system/USB PBKQ")), QStringLiteral("ok 70"));
    m_fixture.clearSent();
    KVSettingsDialog dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.recordSlider()->value(), 20, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.mixSlider()->value(), 70, 15000);
    QCOMPARE(dialog.recordText(), QStringLiteral("8 dB"));
    QCOMPARE(dialog.mixUnitText(), QStringLiteral("60 KV"));
    QVERIFY(!dialog.isModified());
    // Asked through the session, as every request to the unit is.
    const QStringList sent = m_fixture.sent();
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](const QString &strSent) {
        return strSent.startsWith(QLatin1String("[\"rc\"")) && strSent.endsWith(QLatin1String(",\"system\"]"));
    }));

    // The user moves the record level: it reaches the unit at once.
    dialog.recordSlider()->setFocus();
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(dialog.recordSlider(), Qt::Key_Right);
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_fixture.control(QStringLiteral("property system/USB REC")), QStringLiteral("ok 26"));

    BoxAnswerer no(QStringLiteral("&No"));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(no.answered());
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(m_fixture.control(QStringLiteral("property system/USB REC")), QStringLiteral("ok 20"));
    QCOMPARE(m_fixture.control(QStringLiteral("property system/USB PBKQ")), QStringLiteral("ok 70"));
    QCOMPARE(m_fixture.sentWrites(QStringLiteral("system/USB PBKQ")), 0);
}

QTEST_MAIN(TestKVSettingsUnit)
#include "tst_kvsettingsunit.moc"
