#ifndef BENCHWAIT_H
#define BENCHWAIT_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Spins the caller's event loop until the predicate holds or the time is up; the
// benchmarks wait on queued signals from the serial thread this way.
inline bool waitFor(const std::function<bool()> &predicate, int iTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > iTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

#endif // BENCHWAIT_H
