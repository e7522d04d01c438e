/*
 * Tests the preset cache on a real SQLite file under a private data location. initTestCase creates
 * the home, opens the database and creates the table once. init empties the presets table before
 * every test function and data row, so no rows carry over from one to the next. row() reads one
 * row back by type and preset index with plain SQL, so each check sees what is actually in the
 * file, not what the manager reports. The tests cover the file path and table layout, the bank and
 * assign rule, exact storage of unusual text, updates that touch a single row, deletion by kind,
 * and where the password comes from.
 */
#include "kvdatabasemanager.h"
#include "librarytesthome.h"

#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

// The cache on a real SQLite file in a temporary data location.
class TestKVDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void databaseLivesInTheUserDataLocation();
    void tableHasTheFixedLayout();
    void userNameRowCarriesBankAndAssign_data();
    void userNameRowCarriesBankAndAssign();
    void textsAreStoredExactly_data();
    void textsAreStoredExactly();
    void statementTextInANameStaysAName();
    void factoryRowKeepsEveryValue();
    void renameAndSaveTouchOnlyTheirRow_data();
    void renameAndSaveTouchOnlyTheirRow();
    void saveIntoAnUnlistedSlotAddsTheRow();
    void deletingOneKindKeepsTheOthers();
    void passwordComesFromTheSettings();

private:
    // Returns an empty map when no row matches. Otherwise it adds "#rows", set to 2 when a second
    // matching row exists; it does not count past two.
    QVariantMap row(int iType, int iPresetIndex);
    std::unique_ptr<LibraryTestHome> m_home;
    // The manager's single instance; the test does not own it.
    KVDatabaseManager *m_db = nullptr;
};

void TestKVDatabaseManager::initTestCase()
{
    m_home = std::make_unique<LibraryTestHome>();
    QVERIFY(m_home->isValid());
    m_db = KVDatabaseManager::instance();
    QVERIFY(m_db->openDatabase());
    // createTable reports true only when it actually created the table.
    QVERIFY(m_db->createTable());
    // A second start finds the table in place.
    QVERIFY(!m_db->createTable());
}

void TestKVDatabaseManager::init()
{
    // Uses the manager's own connection, so the emptied table is the same one the manager writes
    // to.
    QVERIFY(QSqlQuery(m_db->database()).exec(QStringLiteral("DELETE FROM presets")));
}

void TestKVDatabaseManager::cleanupTestCase()
{
    m_db->close();
    // After close, no connection remains registered under the library's connection name.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("OrrelLibrarian")));
}

QVariantMap TestKVDatabaseManager::row(int iType, int iPresetIndex)
{
    QSqlQuery query(m_db->database());
    query.prepare(QStringLiteral("SELECT * FROM presets WHERE type=? AND presetindex=?"));
    query.addBindValue(iType);
    query.addBindValue(iPresetIndex);
    QVariantMap values;
    if (!query.exec() || !query.next())
        return values;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        values.insert(record.fieldName(i), record.value(i));
    values.insert(QStringLiteral("#rows"), query.next() ? 2 : 1);
    return values;
}

void TestKVDatabaseManager::databaseLivesInTheUserDataLocation()
{
    // XDG_DATA_HOME set by LibraryTestHome, followed by the organisation and application folders.
    const QString expected = m_home->path() + QStringLiteral("/data/Vantric/OrrelLibrarian/OrrelLibrarian.db.sqlite");
    QCOMPARE(KVDatabaseManager::databasePath(), expected);
    QCOMPARE(m_db->database().databaseName(), expected);
    QVERIFY(QFileInfo::exists(expected));
    QCOMPARE(m_db->database().userName(), QStringLiteral("OrrelLibrarian"));
    // Opening again keeps the one connection.
    QVERIFY(m_db->openDatabase());
}

void TestKVDatabaseManager::tableHasTheFixedLayout()
{
    QSqlQuery query(m_db->database());
    // SQLite keeps the creating statement verbatim in sqlite_master, so this checks column names,
    // types and order exactly, down to the space before the closing parenthesis.
    QVERIFY(query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='presets'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(),
             QStringLiteral("CREATE TABLE presets (id INTEGER PRIMARY KEY, type INTEGER, bank INTEGER, Name "
                            "VARCHAR(30), Length TIME, Assign VARCHAR(30), Genre VARCHAR(30), Artist VARCHAR(30), "
                            "Song VARCHAR(30), Description VARCHAR(30), factmodify INTEGER, presetvolume INTEGER, "
                            "presetindex INTEGER, data VARCHAR )"));
}

// Bank is index / 3 + 1 and Assign is "bank:index+1". For example, index 3 gives 3 / 3 + 1 = 2 and
// "2:4", and index 98 gives 33 and "33:99".
void TestKVDatabaseManager::userNameRowCarriesBankAndAssign_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("bank");
    QTest::addColumn<QString>("assign");
    QTest::newRow("first") << 0 << 1 << "1:1";
    QTest::newRow("end of bank 1") << 2 << 1 << "1:3";
    QTest::newRow("start of bank 2") << 3 << 2 << "2:4";
    QTest::newRow("factory 5 rule") << 5 << 2 << "2:6";
    QTest::newRow("last") << 98 << 33 << "33:99";
}

void TestKVDatabaseManager::userNameRowCarriesBankAndAssign()
{
    QFETCH(int, index);
    QFETCH(int, bank);
    QFETCH(QString, assign);
    // Besides the name, a user-name row gets fixed Genre, Artist, Song and Description texts, as
    // the checks below expect, and leaves Length, factmodify, presetvolume and data null.
    QVERIFY(m_db->insertUserPresetNameInDB(QStringLiteral("Clean"), index));
    const QVariantMap values = row(PresetTypeUser, index);
    QCOMPARE(values.value("#rows").toInt(), 1);
    QCOMPARE(values.value("bank").toInt(), bank);
    QCOMPARE(values.value("Assign").toString(), assign);
    QCOMPARE(values.value("Name").toString(), QStringLiteral("Clean"));
    QCOMPARE(values.value("Genre").toString(), QStringLiteral("Rock"));
    QCOMPARE(values.value("Artist").toString(), QStringLiteral("Slayer"));
    QCOMPARE(values.value("Song").toString(), QStringLiteral("Angel of Death"));
    QCOMPARE(values.value("Description").toString(),
             QStringLiteral("Turns your electric guitar into an acoustic."));
    // Assigned by SQLite through the INTEGER PRIMARY KEY column.
    QVERIFY(values.value("id").toInt() > 0);
    for (const char *pNullColumn : {"Length", "factmodify", "presetvolume", "data"})
        QVERIFY2(values.value(pNullColumn).isNull(), pNullColumn);
}

void TestKVDatabaseManager::textsAreStoredExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("single quote") << "Jimi's Fuzz";
    QTest::newRow("two quotes") << "''";
    QTest::newRow("hashes") << "Lead ## Solo";
    // Exactly the width declared for Name.
    QTest::newRow("30 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // Holds arg() placeholders, which must be stored as literal text.
    QTest::newRow("percent and colon") << "%1 50%: %2";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Überdrive \xe2\x99\xab");
    QTest::newRow("empty") << "";
}

void TestKVDatabaseManager::textsAreStoredExactly()
{
    QFETCH(QString, name);
    // arg() inserts the name once and does not rescan it, so a "%1" inside the name stays literal.
    // The data column therefore carries the same quotes and percent signs as the name.
    const QString data = QStringLiteral("{\n   \"name\" : \"%1\"\n}\n").arg(name);
    QVERIFY(m_db->insertUserPresetNameInDB(name, 7));
    QVERIFY(m_db->insertPreset(name, data, PresetTypeFactory, 0, 80, 7));
    QCOMPARE(row(PresetTypeUser, 7).value("Name").toString(), name);
    QCOMPARE(row(PresetTypeFactory, 7).value("Name").toString(), name);
    QCOMPARE(row(PresetTypeFactory, 7).value("data").toString(), data);

    // The appended "'x" puts a single quote into every row, even the empty name.
    const QString renamed = name + QStringLiteral("'x");
    // The three-argument form changes only the name; the five-argument form below also stores data
    // and volume.
    QVERIFY(m_db->updatePreset(PresetTypeUser, 7, renamed));
    QCOMPARE(row(PresetTypeUser, 7).value("Name").toString(), renamed);
    QVERIFY(m_db->updatePreset(PresetTypeUser, 7, name, data, 64));
    QCOMPARE(row(PresetTypeUser, 7).value("Name").toString(), name);
    QCOMPARE(row(PresetTypeUser, 7).value("data").toString(), data);
}

void TestKVDatabaseManager::statementTextInANameStaysAName()
{
    QVERIFY(m_db->insertPreset(QStringLiteral("Factory"), QStringLiteral("{}"), PresetTypeFactory, 0, 1, 0));
    // Text that would close a quoted value and start a second statement if it were spliced into
    // SQL. Both insert and update must store it as a plain name.
    const QString hostile = QStringLiteral("x', NULL, 'a'); DELETE FROM presets; --");
    QVERIFY(m_db->insertUserPresetNameInDB(hostile, 0));
    QVERIFY(m_db->updatePreset(PresetTypeUser, 0, hostile + QStringLiteral("' WHERE 1=1; --")));
    // A count of 1 per kind shows that neither the DELETE nor "WHERE 1=1" took effect.
    QCOMPARE(m_db->countPresetsOfType(PresetTypeFactory), 1);
    QCOMPARE(m_db->countPresetsOfType(PresetTypeUser), 1);
    QCOMPARE(row(PresetTypeFactory, 0).value("Name").toString(), QStringLiteral("Factory"));
    QCOMPARE(row(PresetTypeUser, 0).value("Name").toString(), hostile + QStringLiteral("' WHERE 1=1; --"));
}

void TestKVDatabaseManager::factoryRowKeepsEveryValue()
{
    // Arguments: name, data, type, factmodify 1, volume 87 and preset index 5.
    QVERIFY(m_db->insertPreset(QStringLiteral("Crunch"), QStringLiteral("{\n}\n"), PresetTypeFactory, 1, 87, 5));
    const QVariantMap values = row(PresetTypeFactory, 5);
    // PresetTypeFactory is stored as 3 in the type column.
    QCOMPARE(values.value("type").toInt(), 3);
    // Factory rows follow the same rule: index 5 gives bank 2 and "2:6".
    QCOMPARE(values.value("bank").toInt(), 2);
    QCOMPARE(values.value("Assign").toString(), QStringLiteral("2:6"));
    QCOMPARE(values.value("factmodify").toInt(), 1);
    QCOMPARE(values.value("presetvolume").toInt(), 87);
    QCOMPARE(values.value("data").toString(), QStringLiteral("{\n}\n"));
    QVERIFY(values.value("Length").isNull());
}

void TestKVDatabaseManager::renameAndSaveTouchOnlyTheirRow_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("rename") << false;
    QTest::newRow("save") << true;
}

void TestKVDatabaseManager::renameAndSaveTouchOnlyTheirRow()
{
    QFETCH(bool, save);
    // Both kinds share indexes 0 to 2, so an update keyed on the index alone would also change a
    // factory row.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_db->insertUserPresetNameInDB(QStringLiteral("User %1").arg(i), i));
        QVERIFY(m_db->insertPreset(QStringLiteral("Factory %1").arg(i), QStringLiteral("{}"), PresetTypeFactory, 0,
                                   50, i));
    }
    const QVariantMap before = row(PresetTypeUser, 1);
    if (save)
        QVERIFY(m_db->updatePreset(PresetTypeUser, 1, QStringLiteral("Saved"), QStringLiteral("{ \"a\" : 1 }\n"), 90));
    else
        QVERIFY(m_db->updatePreset(PresetTypeUser, 1, QStringLiteral("Renamed")));

    const QVariantMap after = row(PresetTypeUser, 1);
    QCOMPARE(after.value("#rows").toInt(), 1);
    // The same id means the row was updated in place, not deleted and inserted again.
    QCOMPARE(after.value("id"), before.value("id"));
    QCOMPARE(after.value("Assign").toString(), QStringLiteral("1:2"));
    QCOMPARE(after.value("Name").toString(), save ? QStringLiteral("Saved") : QStringLiteral("Renamed"));
    // A rename leaves data and volume null; a save fills both.
    QCOMPARE(after.value("data").isNull(), !save);
    QCOMPARE(after.value("presetvolume").isNull(), !save);
    if (save) {
        QCOMPARE(after.value("data").toString(), QStringLiteral("{ \"a\" : 1 }\n"));
        QCOMPARE(after.value("presetvolume").toInt(), 90);
    }
    // Every factory row, including index 1, and every other user row keep their names.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(row(PresetTypeFactory, i).value("Name").toString(), QStringLiteral("Factory %1").arg(i));
        if (i != 1)
            QCOMPARE(row(PresetTypeUser, i).value("Name").toString(), QStringLiteral("User %1").arg(i));
    }
}

void TestKVDatabaseManager::saveIntoAnUnlistedSlotAddsTheRow()
{
    // The table is empty after init, so there is no row at index 40 to update and the save must
    // insert one. Assign comes out as 40 / 3 + 1 = 14, giving "14:41".
    QVERIFY(m_db->updatePreset(PresetTypeUser, 40, QStringLiteral("New"), QStringLiteral("{}\n"), 70));
    const QVariantMap values = row(PresetTypeUser, 40);
    QCOMPARE(values.value("#rows").toInt(), 1);
    QCOMPARE(values.value("Assign").toString(), QStringLiteral("14:41"));
    QCOMPARE(values.value("presetvolume").toInt(), 70);
}

void TestKVDatabaseManager::deletingOneKindKeepsTheOthers()
{
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_db->insertUserPresetNameInDB(QStringLiteral("U"), i));
        QVERIFY(m_db->insertPreset(QStringLiteral("F"), QStringLiteral("{}"), PresetTypeFactory, 0, 1, i));
    }
    QCOMPARE(m_db->countPresetsOfType(PresetTypeUser), 4);
    QVERIFY(m_db->deletePresetsOfType(PresetTypeUser));
    QCOMPARE(m_db->countPresetsOfType(PresetTypeUser), 0);
    QCOMPARE(m_db->countPresetsOfType(PresetTypeFactory), 4);
}

void TestKVDatabaseManager::passwordComesFromTheSettings()
{
    // The same settings store that databasePassword reads.
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.remove(QStringLiteral("Settings/DatabasePassword"));
    // With the key absent, the built-in default is returned.
    QCOMPARE(KVDatabaseManager::databasePassword(), QStringLiteral("kpw@507"));
    settings.setValue(QStringLiteral("Settings/DatabasePassword"), QStringLiteral("local secret"));
    // sync() writes the value to the store before databasePassword reads it.
    settings.sync();
    QCOMPARE(KVDatabaseManager::databasePassword(), QStringLiteral("local secret"));
    // Removed again so the store ends the test as it began.
    settings.remove(QStringLiteral("Settings/DatabasePassword"));
}

QTEST_GUILESS_MAIN(TestKVDatabaseManager)
#include "tst_kvdatabasemanager.moc"
