#ifndef BENCHUNIT_H
#define BENCHUNIT_H

#include "simulatorprocess.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace Json {
class Value;
}
class KVCommunicationManager;
class KVSerialCommunicationThread;

// The session on kv740-sim that the benchmarks measure: the simulator, the serial thread
// and the hand-shake up to the subscription. Latencies are taken to the frame leaving
// the port: watchFrames() counts them, msToNextFrame() times one action.
//
//   BenchUnit unit({"--baud", "57600"});
//   if (!unit.start())
//       return benchFailed(unit.errorString());
//   unit.watchFrames();
//   const double dMs = unit.msToNextFrame([&] { unit.manager()->onSliderValueChanged(3, strPath); });
class BenchUnit
{
public:
    explicit BenchUnit(const QStringList &simulatorArguments = {});
    ~BenchUnit(); ///< stop()

    bool start(); ///< false with errorString() when the unit was not found or did not subscribe
    // Unsubscribes, stops and joins the serial thread and stops the simulator.
    void stop();
    QString errorString() const { return m_strError; }
    /// Seconds from the unit's detection to its acceptance of the subscription.
    double handshakeSeconds() const { return m_dHandshakeSeconds; }

    SimulatorProcess &simulator() { return m_simulator; }
    KVCommunicationManager *manager() const;

    // Counts the frames that leave the port from now on; notifications still reach the
    // session's dispatch, each shown first to onNotification (on the serial thread).
    void watchFrames(const std::function<void(const Json::Value &)> &onNotification = {});
    // Runs action and returns the milliseconds from its start until the next frame left
    // the port, or -1 when none left within iTimeoutMs. Needs watchFrames().
    double msToNextFrame(const std::function<void()> &action, int iTimeoutMs = 20000);
    // Waits until the session has no request left unanswered.
    bool waitUntilAnswered(int iTimeoutMs = 20000) const;

private:
    SimulatorProcess m_simulator;
    KVSerialCommunicationThread *m_pThread = nullptr;
    QString m_strError;
    double m_dHandshakeSeconds = 0.0;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_iLastFrameNs{-1};
    std::atomic<int> m_iFrames{0};
};

#endif // BENCHUNIT_H
