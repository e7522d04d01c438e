#ifndef FUZZQUIET_H
#define FUZZQUIET_H

#include <QLoggingCategory>
#include <QtGlobal>

// Once per fuzzer process: trace lines off before anything formats them (they cost more
// than the parsing under test), and whatever still comes out dropped.
inline void silenceTraceOnce()
{
    static const bool bDone = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(bDone);
}

#endif // FUZZQUIET_H
