/*
 * Turns SIGINT into a call on the main thread. The handler writes one byte into the file-scope
 * socket pair. A QSocketNotifier on the other end runs onReadable, which disables the notifier
 * after the first byte and calls the callback. The sockets are shared at file scope, so instances
 * must not overlap.
 */
#include "ctlinterrupt.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_sockets[2] = {-1, -1};

} // namespace

CtlInterrupt::CtlInterrupt(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    // If the pair cannot be made, no notifier or handler is set up and m_bInstalled stays false,
    // so Ctrl+C keeps its earlier behaviour.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sockets) != 0)
        return;
    m_pNotifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CtlInterrupt::onReadable);
    struct sigaction action = {};
    action.sa_handler = &CtlInterrupt::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND; // the second Ctrl+C meets the default
    m_bInstalled = ::sigaction(SIGINT, &action, &m_previous) == 0;
}

CtlInterrupt::~CtlInterrupt()
{
    if (m_bInstalled)
        ::sigaction(SIGINT, &m_previous, nullptr);
    delete m_pNotifier;
    for (int &iSocket : g_sockets) {
        if (iSocket >= 0)
            ::close(iSocket);
        iSocket = -1;
    }
}

void CtlInterrupt::handleSignal(int)
{
    // Only what is safe in a signal handler: one write.
    const char cByte = 1;
    if (g_sockets[0] >= 0)
        (void)!::write(g_sockets[0], &cByte, 1);
}

void CtlInterrupt::onReadable()
{
    char cByte = 0;
    (void)!::read(g_sockets[1], &cByte, 1);
    m_pNotifier->setEnabled(false);
    if (m_onInterrupt)
        m_onInterrupt();
}
