#ifndef CTLINTERRUPT_H
#define CTLINTERRUPT_H

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

// Ctrl+C while a transfer runs: SIGINT becomes a call on the main thread (one byte
// through a socket pair, read by a QSocketNotifier), where the transfer is asked to
// stop cleanly. The handler then steps aside, so a second Ctrl+C ends the program at
// once. The destructor puts the earlier handler back. One at a time.
class CtlInterrupt : public QObject
{
public:
    explicit CtlInterrupt(std::function<void()> onInterrupt);
    ~CtlInterrupt() override;

private:
    static void handleSignal(int iSignal);
    void onReadable();

    std::function<void()> m_onInterrupt;
    QSocketNotifier *m_pNotifier = nullptr;
    struct sigaction m_previous = {};
    bool m_bInstalled = false;
};

#endif // CTLINTERRUPT_H
