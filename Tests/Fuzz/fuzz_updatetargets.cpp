// The update-targets document from the update server: any bytes are read to an end
// without a crash, and an offer is only ever a version newer than the current one
// with an address to fetch it from.
#include "fuzzquiet.h"
#include "kvupdatetargets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

const QString CurrentVersion = QStringLiteral("1.2.3.4");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    // The reader takes a downloaded file; one file in a private folder, rewritten per input.
    // In memory where the system has a memory file system: on ext4 the truncation of a
    // written file makes its close wait for the disk (3 ms an input, 300 inputs a second).
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/fuzz-XXXXXX")
                                                                         : QString());
    static const QString strPath = folder.filePath(QStringLiteral("UpdateTargets.xml"));
    {
        QFile file(strPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    for (const bool bApplication : {false, true}) {
        const stUpdateTargets found = KVUpdateTargets::read(strPath, bApplication, CurrentVersion);
        if (found.outcome == stUpdateTargets::Unreadable)
            abort();
        if (!found.strBestUrl.isEmpty() && KVUpdateTargets::compareVersions(found.strBestVersion, CurrentVersion) <= 0)
            abort();
    }
    return 0;
}
