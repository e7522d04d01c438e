#include "ctlprocess.h"
#include "kvbackupfile.h"
#include "kvfirmwareimage.h"
#include "librarytesthome.h"
#include "simulatorprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

// The safety snapshot of kv740ctl restore, end to end: kv740ctl as a user runs it,
// kv740-sim on a pty keeping its bank in a folder, a private home.
class TestCtlSafetySnapshot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoreKeepsSnapshotOfTheBankBefore();
    void eleventhSnapshotRemovesOnlyTheOldest();
    void unitLostDuringSnapshotStopsTheRestore();
    void partWayRestoreIsRolledBack();
    void flashKeepsSnapshotFirst_data();
    void flashKeepsSnapshotFirst();

private:
    CtlProcess::stResult run(const QStringList &args, int iTimeoutMs = 300000);
    /// Every user preset of the simulated unit, as it stores them.
    QString bank();
    QString autoFolder() const { return m_pHome->path() + QStringLiteral("/Vantric/OrrelLibrarian/Backups/auto"); }
    QStringList snapshots() const;
    /// before.kv740b: a backup of the bank; renamed.kv740b: the same with other names,
    /// and (bBadRecord) preset 50 at a level the unit refuses.
    void writeBackups(bool bBadRecord);

    std::unique_ptr<LibraryTestHome> m_pHome;
    std::unique_ptr<SimulatorProcess> m_pSim;
};

void TestCtlSafetySnapshot::init()
{
    m_pHome = std::make_unique<LibraryTestHome>();
    QVERIFY(m_pHome->isValid());
}

void TestCtlSafetySnapshot::cleanup()
{
    if (m_pSim)
        QVERIFY(m_pSim->stop());
    m_pSim.reset();
    m_pHome.reset();
}

CtlProcess::stResult TestCtlSafetySnapshot::run(const QStringList &args, int iTimeoutMs)
{
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_pHome->path());
    ctl.setEnvironment(QStringLiteral("XDG_DATA_HOME"), m_pHome->filePath(QStringLiteral("data")));
    ctl.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), m_pHome->filePath(QStringLiteral("config")));
    ctl.setWorkingDirectory(m_pHome->path());
    return ctl.run(QStringList{QStringLiteral("--port"), m_pSim->linkPath()} + args, iTimeoutMs);
}

QString TestCtlSafetySnapshot::bank()
{
    QStringList presets;
    for (int i = 0; i < KVBackupFile::kRecordCount; ++i)
        presets << m_pSim->control(QStringLiteral("user %1").arg(i));
    return presets.join(QLatin1Char('\n'));
}

QStringList TestCtlSafetySnapshot::snapshots() const
{
    return QDir(autoFolder()).entryList({QStringLiteral("snapshot-*.kv740b")}, QDir::Files, QDir::Name);
}

void TestCtlSafetySnapshot::writeBackups(bool bBadRecord)
{
    const CtlProcess::stResult backup = run({"backup", "before.kv740b"});
    QVERIFY2(backup.iExitCode == 0, qPrintable(backup.strErr));
    QList<Json::Value> records;
    QString strError;
    QVERIFY2(KVBackupFile::read(m_pHome->filePath(QStringLiteral("before.kv740b")), records, strError),
             qPrintable(strError));
    QString strText;
    for (int i = 0; i < records.size(); ++i) {
        Json::Value record = records.at(i);
        record["name"] = QStringLiteral("Restored %1").arg(i + 1).toStdString();
        if (bBadRecord && i == 49)
            record["PRS LEVL"] = 5000;
        strText += KVBackupFile::recordText(record);
    }
    QVERIFY(writeBytes(m_pHome->filePath(QStringLiteral("renamed.kv740b")), strText.toUtf8()));
}

// A restore backs up the bank first, into Backups/auto, byte for byte what a backup of
// that bank is; --no-snapshot restores without one.
void TestCtlSafetySnapshot::restoreKeepsSnapshotOfTheBankBefore()
{
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{"--state-dir", m_pHome->filePath("sim")});
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    writeBackups(false);
    const QString strBankBefore = bank();

    const CtlProcess::stResult restored = run({"restore", "renamed.kv740b"});
    QVERIFY2(restored.iExitCode == 0, qPrintable(restored.strErr));
    QCOMPARE(snapshots().size(), 1);
    const QString strSnapshot = QDir(autoFolder()).filePath(snapshots().first());
    QVERIFY(QRegularExpression(QStringLiteral("^snapshot-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.kv740b$"))
                .match(snapshots().first())
                .hasMatch());
    QCOMPARE(restored.outLines,
             (QStringList{QStringLiteral("snapshot kept: ") + strSnapshot, QStringLiteral("restored: renamed.kv740b")}));
    QCOMPARE(fileBytes(strSnapshot), fileBytes(m_pHome->filePath(QStringLiteral("before.kv740b"))));
    QVERIFY(bank() != strBankBefore);
    QVERIFY(!QFileInfo::exists(m_pHome->path() + QStringLiteral("/Vantric/OrrelLibrarian/Tmp")));

    // The snapshot is an ordinary backup: restoring it returns the bank, and with
    // --no-snapshot no second snapshot is taken.
    const CtlProcess::stResult back = run({"restore", "--no-snapshot", strSnapshot});
    QVERIFY2(back.iExitCode == 0, qPrintable(back.strErr));
    QCOMPARE(back.outLines, QStringList{QStringLiteral("restored: ") + strSnapshot});
    QCOMPARE(snapshots().size(), 1);
    QCOMPARE(bank(), strBankBefore);
}

// Ten snapshots are kept: the eleventh removes the oldest, and nothing that is not a
// snapshot file of that folder is touched, a link named as one included.
void TestCtlSafetySnapshot::eleventhSnapshotRemovesOnlyTheOldest()
{
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{"--state-dir", m_pHome->filePath("sim")});
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    writeBackups(false);
    QVERIFY(QDir().mkpath(autoFolder()));
    const QDir folder(autoFolder());
    QStringList old;
    for (int i = 0; i < 10; ++i) {
        old << QStringLiteral("snapshot-2020-01-0%1_10-00-00.kv740b").arg(i);
        QVERIFY(writeBytes(folder.filePath(old.last()), "old"));
    }
    const QStringList others{"notes.txt", "snapshot-mine.kv740b", "snapshot-2019-01-01_00-00-00.kv740b.bak"};
    for (const QString &strName : others)
        QVERIFY(writeBytes(folder.filePath(strName), "keep"));
    // Older than all, but a folder and a link: neither is a snapshot file.
    QVERIFY(folder.mkdir(QStringLiteral("snapshot-2018-01-01_00-00-00.kv740b")));
    const QString strTarget = m_pHome->filePath(QStringLiteral("precious.kv740b"));
    QVERIFY(writeBytes(strTarget, "precious"));
    QVERIFY(QFile::link(strTarget, folder.filePath(QStringLiteral("snapshot-2019-01-01_00-00-00.kv740b"))));

    const CtlProcess::stResult restored = run({"restore", "renamed.kv740b"});
    QVERIFY2(restored.iExitCode == 0, qPrintable(restored.strErr));
    QStringList expected = old.mid(1);
    expected << restored.outLines.value(0).section(QLatin1Char('/'), -1);
    for (const QString &strName : others)
        QCOMPARE(fileBytes(folder.filePath(strName)), QByteArray("keep"));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("snapshot-2018-01-01_00-00-00.kv740b"))).isDir());
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("snapshot-2019-01-01_00-00-00.kv740b"))).isSymLink());
    QCOMPARE(fileBytes(strTarget), QByteArray("precious"));
    QStringList files = snapshots();
    files.removeAll(QStringLiteral("snapshot-2019-01-01_00-00-00.kv740b"));
    files.removeAll(QStringLiteral("snapshot-2018-01-01_00-00-00.kv740b"));
    files.removeAll(QStringLiteral("snapshot-mine.kv740b"));
    QCOMPARE(files, expected);
    QVERIFY(!QFileInfo::exists(folder.filePath(old.first())));
}

// The unit goes while the snapshot is read: no restore, and no snapshot file, whole or
// partial, anywhere.
void TestCtlSafetySnapshot::unitLostDuringSnapshotStopsTheRestore()
{
    // At the unit's line rate, so that the snapshot is still being read when it goes.
    m_pSim = std::make_unique<SimulatorProcess>(
        QStringList{"--state-dir", m_pHome->filePath("sim"), "--baud", "57600"});
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    writeBackups(false);
    const QString strBankBefore = bank();
    const QString strStaging = m_pHome->path() + QStringLiteral("/Vantric/OrrelLibrarian/Tmp");

    // The staging file (in the snapshot's own folder inside Tmp) appears when the
    // snapshot starts; the unit is unplugged then.
    bool bUnplugged = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDirIterator staged(strStaging, {QStringLiteral("snapshot-*")}, QDir::Files, QDirIterator::Subdirectories);
        if (!bUnplugged && staged.hasNext()) {
            bUnplugged = m_pSim->control(QStringLiteral("unplug")).startsWith(QLatin1String("ok"));
            watch.stop();
        }
    });
    watch.start(20);
    const CtlProcess::stResult refused = run({"restore", "renamed.kv740b"});
    QVERIFY(bUnplugged);
    QCOMPARE(refused.iExitCode, 1);
    QVERIFY2(refused.errorText().startsWith(QLatin1String("error: no safety snapshot of the user presets could be made")),
             qPrintable(refused.strErr));
    QVERIFY(refused.outLines.isEmpty());
    QVERIFY(!QFileInfo::exists(strStaging));
    QVERIFY(snapshots().isEmpty());
    QVERIFY(QDir(autoFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QVERIFY(m_pSim->control(QStringLiteral("replug")).startsWith(QLatin1String("ok")));
    QCOMPARE(bank(), strBankBefore);
}

// A record the unit refuses stops the restore part-way; the command it prints puts the
// snapshot back and the bank is as it was.
void TestCtlSafetySnapshot::partWayRestoreIsRolledBack()
{
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{"--state-dir", m_pHome->filePath("sim")});
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    writeBackups(true);
    const QString strBankBefore = bank();

    const CtlProcess::stResult failed = run({"restore", "renamed.kv740b"});
    QCOMPARE(failed.iExitCode, 1);
    QVERIFY2(failed.strErr.contains(QLatin1String("user presets 1 to 49 were already restored")),
             qPrintable(failed.strErr));
    QCOMPARE(snapshots().size(), 1);
    const QString strSnapshot = QDir(autoFolder()).filePath(snapshots().first());
    QCOMPARE(failed.outLines.size(), 2);
    const QString strCommand = QStringLiteral("kv740ctl --port '%1' restore --no-snapshot '%2'")
                                   .arg(m_pSim->linkPath(), strSnapshot);
    QCOMPARE(failed.outLines.at(1), QStringLiteral("roll back: ") + strCommand);
    QVERIFY(m_pSim->control(QStringLiteral("user 0")).contains(QLatin1String("Restored 1")));
    QVERIFY(bank() != strBankBefore);

    // As printed, less the program name and the quotes.
    const CtlProcess::stResult back = run({"restore", "--no-snapshot", strSnapshot});
    QVERIFY2(back.iExitCode == 0, qPrintable(back.strErr));
    QCOMPARE(bank(), strBankBefore);
}

void TestCtlSafetySnapshot::flashKeepsSnapshotFirst_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("bNoSnapshot");
    QTest::addColumn<bool>("bFlashed");
    QTest::addColumn<int>("iSnapshots");
    QTest::newRow("snapshot, then flash") << QStringList() << false << true << 1;
    // The unit refuses to give up preset 1: no snapshot, so no flash.
    QTest::newRow("no snapshot, no flash") << QStringList{"--fault", "nack:banks/user/0"} << false << false << 0;
    QTest::newRow("--no-snapshot flashes without one")
        << QStringList{"--fault", "nack:banks/user/0"} << true << true << 0;
    // A unit waiting for firmware has no presets to keep.
    QTest::newRow("update mode flashes without one") << QStringList{"--state", "1"} << false << true << 0;
}

// flash erases the user presets: they are kept first, or the image is not written.
void TestCtlSafetySnapshot::flashKeepsSnapshotFirst()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, bNoSnapshot);
    QFETCH(bool, bFlashed);
    QFETCH(int, iSnapshots);
    QByteArray data(20000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + (i >> 8)) & 0xFF);
    const QByteArray image = KVFirmwareImage::build(0, {{0x00010000, data}});
    QVERIFY(writeBytes(m_pHome->filePath(QStringLiteral("fw.VtxBin")), image));
    const QString strOut = m_pHome->filePath(QStringLiteral("flashed.bin"));
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{"--flash-out", strOut} + simArguments);
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));

    QStringList args{"flash", "--yes", m_pHome->filePath(QStringLiteral("fw.VtxBin"))};
    if (bNoSnapshot)
        args.insert(2, QStringLiteral("--no-snapshot"));
    const CtlProcess::stResult result = run(args);
    QVERIFY2(result.iExitCode == (bFlashed ? 0 : 1), qPrintable(result.strOut + result.strErr));
    QCOMPARE(snapshots().size(), iSnapshots);
    QCOMPARE(result.outLines.filter(QStringLiteral("snapshot kept: ")).size(), iSnapshots);
    if (!bFlashed)
        QVERIFY2(result.errorText().startsWith(QLatin1String("error: no safety snapshot of the user presets could be made")),
                 qPrintable(result.strErr));
    QVERIFY(m_pSim->stop());
    m_pSim.reset();
    QCOMPARE(QFileInfo::exists(strOut), bFlashed);
}

QTEST_GUILESS_MAIN(TestCtlSafetySnapshot)
#include "tst_ctlsafetysnapshot.moc"
