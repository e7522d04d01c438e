#ifndef KVSESSIONPOINTERS_TMP_H
#define KVSESSIONPOINTERS_TMP_H
// Until the session's shared snapshot types land.
#include "kvdevicedata.h"
#include "stampedaldata.h"
#include <QSharedPointer>
using KVDeviceDataPtr = QSharedPointer<const KVDeviceData>;
using KVComponentPtr = QSharedPointer<const stAmpPedalData>;
#endif
