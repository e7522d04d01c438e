#ifndef LIBRARYUNITFIXTURE_H
#define LIBRARYUNITFIXTURE_H

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdevicehandshake.h"
#include "kvserialcommunicationthread.h"
#include "librarytesthome.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// The library against the simulated unit: a private home and cache, kv740-sim on a
// pseudo-terminal, the real serial thread and the session.
class LibraryUnitFixture
{
public:
    static constexpr int UnitTimeoutMs = 30000;

    LibraryUnitFixture() = default;
    ~LibraryUnitFixture() { stopThread(); }

    // A fresh home and cache (the cache connection is reopened on the new path).
    bool newHome()
    {
        m_home = std::make_unique<LibraryTestHome>();
        KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
        pDatabase->close();
        if (!m_home->isValid() || !pDatabase->openDatabase())
            return false;
        pDatabase->createTable();
        return true;
    }
    LibraryTestHome &home() { return *m_home; }

    // Starts kv740-sim and waits until the serial thread has opened it.
    bool plugUnit(const QStringList &arguments = {})
    {
        m_sim = std::make_unique<SimulatorProcess>(arguments);
        if (!m_sim->start())
            return false;
        if (!m_pThread) {
            m_pThread = new KVSerialCommunicationThread();
            m_pThread->setRunning(true);
            m_pThread->start();
        }
        return waitUntil([] { return KVSerialCommunicationThread::isDeviceConnected(); });
    }

    // Stops the simulator and waits until the host has seen the unit go.
    bool unplugUnit()
    {
        if (!m_sim)
            return true;
        const bool bStopped = m_sim->stop();
        m_iViolations = m_sim->violations();
        m_sim.reset();
        return bStopped && waitUntil([] { return !KVSerialCommunicationThread::isDeviceConnected(); });
    }
    int violations() const { return m_iViolations; }
    SimulatorProcess &sim() { return *m_sim; }

    // What the tool bar does when the unit appears: a clean channel and session, the
    // unit's state, and the subscription.
    bool subscribe()
    {
        KVDeviceHandshake handshake(KVCommunicationManager::instance());
        QSignalSpy subscribed(&handshake, &KVDeviceHandshake::subscribed);
        handshake.onDeviceDetected();
        return subscribed.wait(UnitTimeoutMs) || subscribed.count() > 0;
    }

    // One request straight through the channel, waiting for its reply.
    std::optional<Json::Value> request(Json::Value message)
    {
        struct Slot
        {
            QMutex mutex;
            bool bDone = false;
            std::unique_ptr<Json::Value> reply;
        };
        auto pSlot = std::make_shared<Slot>();
        auto *pKeep = new std::shared_ptr<Slot>(pSlot);
        MessageChannel::instance()->sendRequest(
            message, pKeep,
            [](std::unique_ptr<Json::Value> reply, void *pContext) {
                auto *pHeld = static_cast<std::shared_ptr<Slot> *>(pContext);
                {
                    QMutexLocker locker(&(*pHeld)->mutex);
                    (*pHeld)->reply = std::move(reply);
                    (*pHeld)->bDone = true;
                }
                delete pHeld;
            },
            15.0f);
        const bool bDone = waitUntil([pSlot] {
            QMutexLocker locker(&pSlot->mutex);
            return pSlot->bDone;
        });
        QMutexLocker locker(&pSlot->mutex);
        if (!bDone || !pSlot->reply)
            return std::nullopt;
        return *pSlot->reply;
    }

    // Element 3 of the reply to ["rp"|"rc", x, path].
    Json::Value read(const char *pCommand, const QString &strPath)
    {
        Json::Value message(Json::arrayValue);
        message[0] = pCommand;
        message[1] = Json::Value();
        message[2] = strPath.toStdString();
        const std::optional<Json::Value> reply = request(message);
        return reply && reply->size() > 3 ? (*reply)[3] : Json::Value();
    }
    // The preset object in the reply to ["rc", x, path].
    Json::Value readPreset(const QString &strPath)
    {
        const Json::Value wrapper = read("rc", strPath);
        return wrapper.isObject() && wrapper.size() == 1 ? *wrapper.begin() : Json::Value();
    }

    static bool waitUntil(const std::function<bool()> &predicate, int iTimeoutMs = UnitTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!predicate()) {
            if (clock.elapsed() > iTimeoutMs)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

private:
    void stopThread()
    {
        unplugUnit();
        if (m_pThread) {
            m_pThread->setRunning(false);
            m_pThread->wait();
            delete m_pThread;
            m_pThread = nullptr;
        }
    }

    std::unique_ptr<LibraryTestHome> m_home;
    std::unique_ptr<SimulatorProcess> m_sim;
    KVSerialCommunicationThread *m_pThread = nullptr;
    int m_iViolations = -1;
};

#endif // LIBRARYUNITFIXTURE_H
