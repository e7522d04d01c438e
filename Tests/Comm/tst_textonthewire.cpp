// Text sent to the unit arrives as that text. A preset name holding \uHHLL once went
// out as two raw bytes that closed the string and the message, and the rest of the
// name reached the unit as a command of its own. Here the real serial thread and
// message channel talk to kv740-sim over a pseudo-terminal.

#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QLoggingCategory>
#include <QtTest>

#include <memory>

namespace {

// The last reply delivered to a request callback; a time-out leaves it null.
struct ReplyBox
{
    QMutex mutex; ///< guards value and bAnswered
    std::shared_ptr<Json::Value> value;
    bool bAnswered = false;

    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext)
    {
        auto *pSelf = static_cast<ReplyBox *>(pContext);
        QMutexLocker locker(&pSelf->mutex);
        pSelf->value = std::shared_ptr<Json::Value>(reply.release());
        pSelf->bAnswered = true;
    }
    bool answered()
    {
        QMutexLocker locker(&mutex);
        return bAnswered;
    }
};

Json::Value message(const char *pCommand, const char *pPath)
{
    Json::Value m(Json::arrayValue);
    m.append(pCommand);
    m.append(0);
    m.append(pPath);
    return m;
}

} // namespace

class TestTextOnTheWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void presetNameArrivesLiterally_data();
    void presetNameArrivesLiterally();

private:
    std::shared_ptr<Json::Value> ask(Json::Value m);
    Json::Value loadedPreset();

    std::unique_ptr<SimulatorProcess> m_pSim;
    std::unique_ptr<KVSerialCommunicationThread> m_pThread;
};

void TestTextOnTheWire::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_pSim = std::make_unique<SimulatorProcess>();
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    MessageChannel::instance()->resetChannel();
    m_pThread = std::make_unique<KVSerialCommunicationThread>();
    m_pThread->start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
}

void TestTextOnTheWire::cleanupTestCase()
{
    if (m_pThread) {
        m_pThread->setRunning(false);
        QVERIFY(m_pThread->wait(30000));
    }
    QVERIFY(m_pSim->stop());
    QCOMPARE(m_pSim->violations(), 0);
}

std::shared_ptr<Json::Value> TestTextOnTheWire::ask(Json::Value m)
{
    ReplyBox reply;
    MessageChannel::instance()->sendRequest(m, &reply, &ReplyBox::onReply, 15.0f);
    if (!QTest::qWaitFor([&reply] { return reply.answered(); }, 30000))
        return nullptr;
    QMutexLocker locker(&reply.mutex);
    return reply.value;
}

Json::Value TestTextOnTheWire::loadedPreset()
{
    const auto reply = ask(message("rc", "preset"));
    if (!reply || reply->size() < 4 || !(*reply)[3].isObject() || (*reply)[3].empty())
        return Json::Value();
    const Json::Value &object = (*reply)[3];
    return object[object.getMemberNames().front()];
}

void TestTextOnTheWire::presetNameArrivesLiterally_data()
{
    QTest::addColumn<QString>("name");
    // 0x22 0x5D is '"]': the old step ended the "sp" there, and the rest deleted slot 0.
    QTest::newRow("closes the message") << QStringLiteral("\\u225d][\"dc\",0,\"preset/fxc/0\"]");
    // 0x22 0x7D is '"}': inside a preset object of an "ssc".
    QTest::newRow("closes the object") << QStringLiteral("Nice\\u227d}][\"dc\",0,\"x\"]");
    QTest::newRow("backslash pair") << QStringLiteral("a\\\\u0041\\u");
}

void TestTextOnTheWire::presetNameArrivesLiterally()
{
    QFETCH(QString, name);
    const Json::Value before = loadedPreset();
    QVERIFY(before.isObject());
    QVERIFY(before["fxc"].isMember("0"));

    Json::Value rename = message("sp", "preset/name");
    rename.append(name.toStdString());
    const auto answer = ask(rename);
    QVERIFY(answer);
    QCOMPARE(QString::fromStdString((*answer)[0].asString()), QStringLiteral("ack"));

    Json::Value expected = before;
    expected["name"] = name.toStdString();
    const Json::Value after = loadedPreset();
    QCOMPARE(QString::fromStdString(after["name"].asString()), name);
    QVERIFY2(after == expected, after.toStyledString().c_str());

    // The whole preset written back with "ssc" carries the name the same way.
    Json::Value wrapper(Json::objectValue);
    wrapper["preset"] = before;
    wrapper["preset"]["name"] = (name + QStringLiteral("!")).left(30).toStdString();
    Json::Value store = message("ssc", "");
    store.append(wrapper);
    const auto stored = ask(store);
    QVERIFY(stored);
    QCOMPARE(QString::fromStdString((*stored)[0].asString()), QStringLiteral("ack"));
    QCOMPARE(loadedPreset()["name"].asString(), wrapper["preset"]["name"].asString());
    QCOMPARE(loadedPreset()["fxc"], before["fxc"]);
}

QTEST_GUILESS_MAIN(TestTextOnTheWire)
#include "tst_textonthewire.moc"
