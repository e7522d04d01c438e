#ifndef UPDATETESTSUPPORT_H
#define UPDATETESTSUPPORT_H

#include "cfirmwareupdate.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

// Set-up shared by the update tests.
namespace UpdateTestSupport {

// The per-user folders and settings in home; loopback traffic never handed to a
// proxy; the link's trace lines (thousands per update) silenced.
inline void useTemporaryHome(const QTemporaryDir &home)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    for (const char *pName : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(pName);
}

inline bool stopUpdateWorker()
{
    CFirmwareUpdate *pWorker = CFirmwareUpdate::instance();
    pWorker->setAbort(true);
    pWorker->quit();
    return pWorker->wait(30000);
}

// The serial thread on a clean channel, stopped and joined on every way out of a test.
class LinkThread
{
public:
    void start()
    {
        MessageChannel::instance()->resetChannel();
        m_thread.start();
    }
    ~LinkThread() { stop(); }
    bool stop()
    {
        m_thread.setRunning(false);
        return m_thread.wait(30000);
    }
    KVSerialCommunicationThread &thread() { return m_thread; }

private:
    KVSerialCommunicationThread m_thread;
};

} // namespace UpdateTestSupport

#endif // UPDATETESTSUPPORT_H
