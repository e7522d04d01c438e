#ifndef EDITORTESTFIXTURE_H
#define EDITORTESTFIXTURE_H

#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

// The editor's views against the real session: the resources and style sheet of the
// build, the catalogue, and (when started) kv740-sim on a pseudo-terminal with the real
// serial thread, subscribed as the tool bar would. Every request the session sends
// still goes to the unit; the fixture only keeps a copy so a test can count them.
//
// Screenshots: with KV_SCREENSHOT_DIR set, grab() saves widgets there as PNG files.
class EditorTestFixture
{
public:
    static constexpr int kUnitTimeoutMs = 30000;
    static constexpr int kQuietMs = 300;

    /// Resources, display tables, catalogue and style sheet; false when the build's
    /// Resources.rcc is missing.
    bool setUpResources()
    {
        if (!m_home.isValid())
            return false;
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        const QString strBin = QString::fromLocal8Bit(qgetenv("KV740_BIN"));
        const QString strRcc = (strBin.isEmpty() ? QCoreApplication::applicationDirPath() : strBin) +
                               QStringLiteral("/Resources.rcc");
        if (!QResource::registerResource(strRcc))
            return false;
        KVParameterDisplay::buildDisplayTables();
        if (!KVPedalInfo::instance()->loadCatalogue())
            return false;
        QFile style(QStringLiteral(":/skin/KV740App.qss"));
        if (style.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        return true;
    }

    /// kv740-sim on a pty, the serial thread, the hand-shake; the session subscribed.
    bool startUnit(const QStringList &arguments = {})
    {
        m_pManager = KVCommunicationManager::instance();
        m_pManager->setRequestSender([this](Json::Value &message, void *context, RequestCallback callback,
                                            float timeout) {
            {
                QMutexLocker locker(&m_sentMutex);
                m_sent.append(QString::fromStdString(Json::FastWriter().write(message)).trimmed());
            }
            MessageChannel::instance()->sendRequest(message, context, callback, timeout);
        });
        m_pThread = std::make_unique<KVSerialCommunicationThread>();
        m_pThread->setRunning(true);
        m_pThread->start();
        m_sim = std::make_unique<SimulatorProcess>(arguments);
        if (!m_sim->start()) {
            qWarning("%s", qPrintable(m_sim->errorString()));
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!KVSerialCommunicationThread::isDeviceConnected() && clock.elapsed() < kUnitTimeoutMs)
            QTest::qWait(20);
        m_handshake = std::make_unique<KVDeviceHandshake>(m_pManager);
        QSignalSpy subscribed(m_handshake.get(), &KVDeviceHandshake::subscribed);
        m_handshake->onDeviceDetected();
        return subscribed.wait(kUnitTimeoutMs) || !subscribed.isEmpty();
    }

    /// Stops the unit and the serial thread; false when the simulator saw protocol faults.
    bool stopUnit()
    {
        bool bClean = true;
        m_handshake.reset();
        if (m_sim) {
            bClean = m_sim->stop() && m_sim->violations() == 0;
            m_sim.reset();
        }
        if (m_pThread) {
            m_pThread->setRunning(false);
            m_pThread->wait();
            m_pThread.reset();
        }
        return bClean;
    }

    /// Loads a preset into the unit's edit buffer and waits until the views had it.
    bool loadPreset(const Json::Value &preset)
    {
        QSignalSpy refreshed(m_pManager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
        if (!m_pManager->sendPresetToDevice(preset, 0))
            return false;
        if (!refreshed.wait(kUnitTimeoutMs) && refreshed.isEmpty())
            return false;
        return waitIdle();
    }

    /// Waits until every queued request was sent and answered, and queued signals ran.
    bool waitIdle()
    {
        // Quiet for a stretch, not at one instant: a notification that follows an answer
        // (the unit's chain changed) starts a read of its own a moment later.
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer quiet;
        quiet.start();
        while (clock.elapsed() < kUnitTimeoutMs) {
            QTest::qWait(25);
            if (m_pManager->hasPendingRequests())
                quiet.restart();
            else if (quiet.elapsed() >= kQuietMs)
                return true;
        }
        return false;
    }

    /// The unit's edit buffer as the simulator holds it.
    Json::Value unitPreset()
    {
        const QString strAnswer = m_sim->control(QStringLiteral("preset"));
        Json::Value preset;
        if (strAnswer.startsWith(QLatin1String("ok ")))
            Json::Reader().parse(strAnswer.mid(3).toStdString(), preset, false);
        return preset;
    }

    QString control(const QString &strLine) { return m_sim->control(strLine); }

    /// Requests sent since the last clearSent(), as compact JSON text.
    QStringList sent()
    {
        QMutexLocker locker(&m_sentMutex);
        return m_sent;
    }
    void clearSent()
    {
        QMutexLocker locker(&m_sentMutex);
        m_sent.clear();
    }
    /// How many "sp" requests wrote this path.
    int sentWrites(const QString &strPath)
    {
        int iCount = 0;
        const QString strNeedle = QStringLiteral("\"%1\"").arg(strPath);
        for (const QString &strMessage : sent()) {
            if (strMessage.startsWith(QLatin1String("[\"sp\"")) && strMessage.contains(strNeedle))
                ++iCount;
        }
        return iCount;
    }

    static void grab(QWidget *pWidget, const QString &strName)
    {
        const QString strDir = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR"));
        if (strDir.isEmpty())
            return;
        QDir().mkpath(strDir);
        pWidget->grab().save(strDir + QLatin1Char('/') + strName + QStringLiteral(".png"));
    }

    /// A preset of catalogue models: slot i holds models[i] with the catalogue defaults.
    static Json::Value preset(const QString &strName, const QStringList &models)
    {
        Json::Value preset(Json::objectValue);
        preset["name"] = strName.toStdString();
        preset["PRS LEVL"] = 70;
        preset["FACTMODIFY"] = 0;
        preset["fxc"] = Json::Value(Json::objectValue);
        for (int i = 0; i < models.size(); ++i) {
            stAmpPedalData model;
            bool bIsAmp = false;
            KVPedalInfo::instance()->findEffectByAddress(models.at(i), model, bIsAmp);
            Json::Value slot(Json::objectValue);
            slot["fx"]["name"] = models.at(i).toStdString();
            slot["ENABLE"] = 1;
            for (const stParamData &param : model.params) {
                if (param.address != QLatin1String("ENABLE"))
                    slot["fx"][param.address.toStdString()] = qMax(0, param.value);
            }
            preset["fxc"][std::to_string(i)] = slot;
        }
        Json::Value &ctrls = preset["ctrls"];
        for (const char *pszName : {"ctrlA", "ctrlB", "ctrlC", "ctrlVSw"})
            ctrls[pszName]["LNK"] = "";
        for (const char *pszName : {"treadle", "altTreadle"}) {
            ctrls[pszName]["LNK"] = "";
            ctrls[pszName]["MIN"] = 0;
            ctrls[pszName]["MAX"] = 99;
        }
        ctrls["lfo1"]["LNK"] = "";
        ctrls["lfo1"]["MIN"] = 0;
        ctrls["lfo1"]["MAX"] = 99;
        ctrls["lfo1"]["SPEED"] = 20;
        ctrls["lfo1"]["WAVEFORM"] = 0;
        return preset;
    }

    KVCommunicationManager *manager() const { return m_pManager; }

private:
    QTemporaryDir m_home;
    KVCommunicationManager *m_pManager = nullptr;
    std::unique_ptr<KVSerialCommunicationThread> m_pThread;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<KVDeviceHandshake> m_handshake;
    QMutex m_sentMutex; ///< guards m_sent, appended to on whichever thread sends
    QStringList m_sent;
};

#endif // EDITORTESTFIXTURE_H
