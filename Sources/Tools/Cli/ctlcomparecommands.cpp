/*
 * Compares presets from the command line. "diff" reads two presets, each from the unit, the preset
 * cache or a file, and prints their differences. "verify" checks a backup file against the unit's
 * user bank, slot by slot. parseOperand turns each argument into a stOperand without any I/O, and
 * readOperand then sends it to readFromUnit, readFactoryFromCache or KVPresetFile. Both commands
 * check their arguments, then load the catalogue, and only then connect to the unit; error()
 * prints a message and turns it into kExitError.
 */
#include "ctlcomparecommands.h"

#include "ctlcataloguecommands.h"
#include "ctlcontext.h"
#include "kvbackupfile.h"
#include "kvbackupverifier.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresetcomparison.h"
#include "kvpresetfile.h"


#include <algorithm>

namespace {

// Seconds allowed for each "rc" request that reads a preset from the unit.
const float kReadTimeoutSeconds = 15.0f;

// One side of a diff as the user named it.
struct stOperand
{
    // User and Factory name a bank slot, Current the unit's edited preset, and File takes the text
    // as a path.
    enum Kind { User, Factory, Current, File };
    Kind kind = File;
    int iIndex = -1; ///< bank slot from 0, for User and Factory
    QString strText;
};

// Only "current", "user:N" and "factory:N" are special; "user:5" gives User with iIndex 4. Any
// other text, "user" without a colon included, becomes a File operand, and its path is checked
// only when it is read. Returns false with strError when a bank prefix is followed by a number
// that does not parse or lies outside 1..UserPresetCount, as in "user:0" or "factory:x".
bool parseOperand(const QString &strText, stOperand &operand, QString &strError)
{
    operand.strText = strText;
    if (strText == QLatin1String("current")) {
        operand.kind = stOperand::Current;
        return true;
    }
    for (const auto &bank : {std::make_pair("user:", stOperand::User), std::make_pair("factory:", stOperand::Factory)}) {
        if (!strText.startsWith(QLatin1String(bank.first)))
            continue;
        bool bOk = false;
        // qstrlen of the prefix skips it, so "factory:12" leaves "12" to convert.
        const int iNumber = strText.mid(int(qstrlen(bank.first))).toInt(&bOk);
        if (!bOk || iNumber < 1 || iNumber > KVDatabaseManager::UserPresetCount) {
            strError = QStringLiteral("%1: the preset number runs from 1 to 99").arg(strText);
            return false;
        }
        operand.kind = bank.second;
        operand.iIndex = iNumber - 1;
        return true;
    }
    operand.kind = stOperand::File;
    return true;
}

// A component of the unit ("preset", "banks/user/3"): the reply carries it wrapped in
// an object with one member.
bool readFromUnit(CtlContext &context, const QString &strPath, Json::Value &preset, QString &strError)
{
    // The request is ["rc", null, PATH].
    Json::Value request(Json::arrayValue);
    request[0] = "rc";
    request[1] = Json::Value();
    request[2] = strPath.toStdString();
    const std::optional<Json::Value> reply = context.request(request, kReadTimeoutSeconds, &strError);
    if (!reply)
        return false;
    // A reply with no element 3 leaves the wrapper null, and the null preset then fails the check
    // below.
    const Json::Value wrapper = reply->size() > 3 ? (*reply)[3] : Json::Value();
    // Takes the value of the single member, whatever its name; a wrapper with no members or with
    // several yields null.
    preset = wrapper.isObject() && wrapper.size() == 1 ? *wrapper.begin() : Json::Value();
    if (!preset.isObject()) {
        strError = QStringLiteral("the unit sent no preset for %1").arg(strPath);
        return false;
    }
    return true;
}

// Factory presets do not change, so the cache the last sync filled is as good as the unit.
bool readFactoryFromCache(int iIndex, Json::Value &preset, QString &strError)
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase()) {
        strError = QStringLiteral("cannot open the preset cache %1").arg(KVDatabaseManager::databasePath());
        return false;
    }
    QString strReason;
    // The cache tells a missing preset apart from one that is stored but cannot be read, and each
    // case gets its own message.
    const KVDatabaseManager::CachedPreset eCached = pDatabase->cachedPreset(PresetTypeFactory, iIndex, preset, &strReason);
    if (eCached == KVDatabaseManager::NotCached) {
        strError = QStringLiteral("factory preset %1 is not in the preset cache; run kv740ctl sync first").arg(iIndex + 1);
        return false;
    }
    if (eCached == KVDatabaseManager::NotReadable) {
        strError = QStringLiteral("the cached factory preset %1 is not readable: %2").arg(iIndex + 1).arg(strReason);
        return false;
    }
    return true;
}

bool readOperand(CtlContext &context, const stOperand &operand, Json::Value &preset, QString &strError)
{
    switch (operand.kind) {
    case stOperand::Current:
        return readFromUnit(context, QStringLiteral("preset"), preset, strError);
    case stOperand::User:
        // The path uses the slot from 0, so "user:3" reads "banks/user/2".
        return readFromUnit(context, QStringLiteral("banks/user/%1").arg(operand.iIndex), preset, strError);
    case stOperand::Factory:
        return readFactoryFromCache(operand.iIndex, preset, strError);
    case stOperand::File:
        break;
    }
    QString strReason;
    // A File operand has three outcomes. Unreadable falls back to a generic message when no reason
    // came back, and NotAPreset falls through to the message after the switch.
    switch (KVPresetFile::readPreset(operand.strText, preset, &strReason)) {
    case KVPresetFile::Read:
        return true;
    case KVPresetFile::Unreadable:
        strError = strReason.isEmpty() ? QStringLiteral("cannot read %1").arg(operand.strText) : strReason;
        return false;
    case KVPresetFile::NotAPreset:
        break;
    }
    strError = QStringLiteral("%1 is not a preset file: %2").arg(operand.strText, strReason);
    return false;
}

} // namespace

QList<CtlCommand> CtlCompareCommands::commands()
{
    return {
        {QStringLiteral("diff"), QStringLiteral("A B"),
         QStringLiteral("compare two presets: user:N, factory:N (N from 1 to 99), current or a .kv740p file"),
         QStringLiteral("Prints one line for each difference, read from A to B (\"TIME: 0.4 sec -> 1.5 sec\"), or\n"
                        "\"same\". user:N and current (the edited preset) are read from the unit, factory:N\n"
                        "from the preset cache that \"kv740ctl sync\" fills. Effects are paired by family,\n"
                        "so a moved pedal is one line. Exit status: 0 same, 1 different, 2 error."),
         &CtlCompareCommands::diff},
        {QStringLiteral("verify"), QStringLiteral("FILE.kv740b"),
         QStringLiteral("compare a backup with the unit's user bank, preset by preset"),
         QStringLiteral("Prints \"same\" or \"differs\" for each of the 99 presets, and under a preset that\n"
                        "differs what the unit has instead of the backup (backup -> unit).\n"
                        "Exit status: 0 all the same, 1 any different, 2 error."),
         &CtlCompareCommands::verify},
    };
}

int CtlCompareCommands::error(CtlContext &context, const QString &strMessage)
{
    context.fail(strMessage);
    return kExitError;
}

int CtlCompareCommands::diff(CtlContext &context, const QStringList &args)
{
    // Exactly two operands; both are parsed before anything is loaded or connected, so a bad one
    // is a usage error with no side effects.
    if (args.size() != 2)
        return context.usageError();
    stOperand operands[2];
    QString strError;
    for (int i = 0; i < 2; ++i) {
        if (!parseOperand(args.at(i), operands[i], strError))
            return context.usageError(strError);
    }
    if (!CtlCatalogueCommands::loadCatalogue(context))
        return kExitError;
    // The connection is made only when an operand is User or Current, so comparing factory presets
    // and files works with no unit attached.
    const bool bNeedsUnit = std::any_of(std::begin(operands), std::end(operands), [](const stOperand &operand) {
        return operand.kind == stOperand::User || operand.kind == stOperand::Current;
    });
    if (bNeedsUnit && !context.connectUnit())
        return kExitError;

    Json::Value presets[2];
    for (int i = 0; i < 2; ++i) {
        if (!readOperand(context, operands[i], presets[i], strError))
            return error(context, strError);
    }
    // Differences run from the first operand to the second; an empty list means the presets are
    // the same.
    const QList<stPresetDifference> differences = KVPresetComparison().compare(presets[0], presets[1]);
    if (differences.isEmpty()) {
        context.print(QStringLiteral("same"));
        return kExitSame;
    }
    for (const QString &strLine : KVPresetComparison::lines(differences))
        context.print(CtlContext::escaped(strLine));
    return kExitDiffer;
}

int CtlCompareCommands::verify(CtlContext &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.usageError();
    QList<Json::Value> records;
    QString strError;
    // The backup is read first, so a bad file fails before the catalogue is loaded or a unit is
    // looked for.
    if (!KVBackupFile::read(args.first(), records, strError))
        return error(context, QStringLiteral("%1 is not a backup: %2").arg(args.first(), strError));
    if (!CtlCatalogueCommands::loadCatalogue(context))
        return kExitError;
    if (!context.connectUnit())
        return kExitError;

    KVBackupVerifier verifier(KVCommunicationManager::instance());
    bool bDone = false;
    QString strFailure;
    // The lambdas below capture locals by reference; tying them to guard removes those connections
    // when guard leaves the scope.
    QObject guard;
    QObject::connect(&verifier, &KVBackupVerifier::progress, &guard, [&context](int iPercent) { context.progress(iPercent); });
    QObject::connect(&verifier, &KVBackupVerifier::finished, &guard, [&bDone] { bDone = true; });
    QObject::connect(&verifier, &KVBackupVerifier::failed, &guard, [&strFailure](QString strReason) { strFailure = strReason; });
    if (!verifier.start(args.first(), &strError))
        return error(context, strError);
    // The wait ends when the verifier finishes or reports a failure; running out of time is an
    // error of its own.
    if (!context.waitFor([&] { return bDone || !strFailure.isEmpty(); }, CtlContext::kTransferTimeoutMs))
        return error(context, QStringLiteral("the unit's presets were not read"));
    // A failure reason is passed through plainReason, which rewrites the editor's advice for the
    // command line.
    if (!bDone)
        return error(context, CtlContext::plainReason(strFailure));

    const QList<stSlotVerification> results = verifier.results();
    for (const stSlotVerification &slot : results) {
        // The slot number is right-aligned in two columns, so slot 0 prints as " 1".
        const QString strHead = QStringLiteral("%1 %2").arg(slot.slot + 1, 2).arg(CtlContext::escaped(slot.name));
        context.print(strHead + (slot.isSame() ? QStringLiteral(": same") : QStringLiteral(": differs")));
        for (const QString &strLine : slot.differences)
            context.print(QStringLiteral("    ") + CtlContext::escaped(strLine));
    }
    // The summary follows the list; results.size() minus the differing count gives the number that
    // are the same.
    const int iDiffering = verifier.differingCount();
    context.print(QStringLiteral("%1 presets: %2 same, %3 different")
                      .arg(results.size())
                      .arg(results.size() - iDiffering)
                      .arg(iDiffering));
    // One differing slot is enough for kExitDiffer.
    return iDiffering == 0 ? kExitSame : kExitDiffer;
}
