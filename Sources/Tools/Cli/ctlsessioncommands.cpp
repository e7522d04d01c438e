/*
 * Implements kv740ctl's session commands over the KVCommunicationManager singleton. Each handler
 * checks its arguments first; startSession then loads the catalogue and connects in session mode.
 * The handler sends its request and blocks in context.waitFor until a signal, caught by lambdas
 * tied to a local guard QObject, settles the outcome. Chain edits share editAndReload, where a
 * redraw confirms and a RefusalWatch catches a nack; param reads its value back, and store and
 * store-as wait for storeFinished. batch checks every line against the command table before
 * running any, and watch alone installs signal handlers.
 */
#include "ctlsessioncommands.h"

#include "ctlcataloguecommands.h"
#include "ctlcontext.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvpresetname.h"

#include <functional>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// A scheduled request leaves within a tick; the unit's time-outs are 15 s at most.
const int kAnswerTimeoutMs = 20000;
// How long a change report may trail the unit's answer on a loaded machine.
const int kReportGraceMs = 3000;
// After a successful drain in editAndReload, the longest wait for a refusal report that trails the
// answer already marked in.
const int kRefusalReportMs = 50;
// A store waits behind the edits queued before it, each with its own 15 s time-out.
const int kStoreTimeoutMs = 60000;

// Set by onInterrupt and polled by watch's wait predicate; watch clears it before installing the
// handlers, so an earlier interrupt cannot end the next watch.
std::atomic<bool> g_bInterrupted{false};

// Installed for SIGINT and SIGTERM only while watch waits; it does nothing but set the flag, and
// the wait loop notices it on its next check.
void onInterrupt(int)
{
    g_bInterrupted = true;
}

// Collects what the unit answered to the first request of the session it refused, from
// the moment it is made; empty while none was refused.
class RefusalWatch
{
public:
    // With an empty strPath any refused request counts; with a path, only a refusal of that exact
    // path does.
    explicit RefusalWatch(const QString &strPath = QString())
    {
        QObject::connect(KVCommunicationManager::instance(), &KVCommunicationManager::requestRefused, &m_guard,
                         [this, strPath](QString strRefusedPath, QString strAnswer) {
                             // The first refusal wins: later ones leave the stored answer as it
                             // is, so the message names the request that failed first.
                             if (m_strAnswer.isEmpty() && (strPath.isEmpty() || strRefusedPath == strPath))
                                 m_strAnswer = CtlContext::answerText(strAnswer);
                         });
    }
    bool refused() const { return !m_strAnswer.isEmpty(); }
    QString answer() const { return m_strAnswer; }

private:
    // Context object of the connection; as a member it dies with the watch, so the lambda
    // capturing this is never called on a destroyed object.
    QObject m_guard;
    QString m_strAnswer;
};

// Runs an edit and waits for the unit to report it back (the editor then reads the
// preset again). strWhat names the edit as a noun phrase ("the move of slot 2 to 4").
// accept, when given, tells the reload that shows the edit from one already in flight.
template <typename Edit>
int editAndReload(CtlContext &context, const QString &strWhat, Edit edit,
                  std::function<bool(const KVDeviceData &)> accept = {})
{
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // Made before the edit runs, so a refusal of a request the edit sends at once is already
    // caught.
    const RefusalWatch refusal;
    // A false return fails at once, with no wait for the unit.
    if (!edit())
        return context.fail(QStringLiteral("the loaded preset does not allow %1").arg(strWhat));
    // Watched only now: the session redraws its own model at once, before the unit answers.
    bool bReloaded = false;
    QObject guard;
    // Without accept any redraw confirms the edit; with accept, only a non-null model that accept
    // approves does. Once true, the flag stays true.
    QObject::connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), &guard,
                     [&](KVDeviceDataPtr pData, int) { bReloaded = bReloaded || !accept || (pData && accept(*pData)); });
    // The unit reports a change it made at once, right behind its answer, and says no
    // with a "nack". Once the session has nothing in flight and neither came, it said no
    // without one.
    QElapsedTimer answered;
    // The grace clock runs only while nothing is pending; a new request stops it, and the next
    // empty queue starts it afresh. For example, if the queue empties and 3000 ms pass with no
    // redraw and no nack, the wait ends settled, which counts as a silent refusal. Past 20000 ms
    // in all, bSettled is false.
    const bool bSettled = context.waitFor(
        [&] {
            if (bReloaded || refusal.refused())
                return true;
            if (pManager->hasPendingRequests()) {
                answered.invalidate();
                return false;
            }
            if (!answered.isValid())
                answered.start();
            return answered.elapsed() > kReportGraceMs;
        },
        kAnswerTimeoutMs);
    // A redraw may come before the answer to the edit itself (one already on its way);
    // that answer decides, so it is waited for. The session reports a refusal just
    // after it has marked the answer in, hence the short wait for its report.
    if (bReloaded && CtlSessionCommands::drain(context))
        context.waitFor([&] { return refusal.refused(); }, kRefusalReportMs);
    // Checked before the reload flag, because a redraw answering an earlier request must not hide
    // a refusal of this one.
    if (refusal.refused())
        return context.fail(QStringLiteral("the unit refused %1: it answered %2").arg(strWhat, refusal.answer()));
    // A settled wait without a redraw means the unit went quiet after answering; an unsettled one
    // means the overall time-out ran out.
    if (!bReloaded)
        return context.fail(bSettled ? QStringLiteral("the unit refused %1").arg(strWhat)
                                     : QStringLiteral("the unit did not confirm %1").arg(strWhat));
    // Confirmation is the name of the preset as the model now holds it.
    context.print(CtlContext::escaped(pManager->deviceDataSnapshot().displayName()));
    return 0;
}

// Accepts only a whole number from 0 to iLimit - 1; with iLimit 100, "99" passes and "100", "-1"
// or "x" fail. iValue is written even on failure.
bool parseIndex(const QString &strText, int iLimit, int &iValue)
{
    bool bOk = false;
    iValue = strText.toInt(&bOk);
    return bOk && iValue >= 0 && iValue < iLimit;
}

// A preset number as the user gives it (1 to 99) into the unit's slot (0 to 98).
bool parsePresetNumber(const QString &strText, int &iSlot)
{
    // The limit kUserBankSize + 1 with the check below admits 1 to kUserBankSize: "1" gives slot
    // 0, and "0" is rejected.
    int iNumber = 0;
    if (!parseIndex(strText, KVCommunicationManager::kUserBankSize + 1, iNumber) || iNumber < 1)
        return false;
    iSlot = iNumber - 1;
    return true;
}

// The commands a batch line may name: those that act on the loaded preset.
bool isBatchCommand(const QString &strName)
{
    // watch and batch are left out, so a batch line can name neither.
    static const QStringList names{"preset", "select", "param", "move", "delete", "add", "store", "store-as"};
    return names.contains(strName);
}

QString componentName(const stAmpPedalData &component)
{
    // Bare address when the component has no display name, otherwise "Name (address)".
    return component.displayName.isEmpty() ? component.address
                                            : QStringLiteral("%1 (%2)").arg(component.displayName, component.address);
}

QString parameterLine(const stAmpPedalData &component, const stParamData &param)
{
    return QStringLiteral("%1: %2")
        .arg(KVParameterDisplay::parameterLabel(component.effectType, param.address, component.address),
             KVParameterDisplay::parameterText(component.effectType, param.address, component.address, param.value));
}

// "preset/fxc/2/fx/TIME" -> "Clear Echo Time 400 ms" from the model, or the path.
QString describeParameter(const QString &strSlotPath, const QString &strParameter, int iValue)
{
    // A copy of the model taken when the report arrives; the first component whose slot path
    // matches gives the label and value text, and without a match the raw "path/parameter = value"
    // is printed.
    const KVDeviceData data = KVCommunicationManager::instance()->deviceDataSnapshot();
    for (const auto &pComponent : data.components) {
        if (pComponent->slotPath == strSlotPath)
            return QStringLiteral("%1 %2 = %3")
                .arg(componentName(*pComponent),
                     KVParameterDisplay::parameterLabel(pComponent->effectType, strParameter, pComponent->address),
                     KVParameterDisplay::parameterText(pComponent->effectType, strParameter, pComponent->address,
                                                       iValue));
    }
    return QStringLiteral("%1/%2 = %3").arg(strSlotPath, strParameter).arg(iValue);
}

} // namespace

bool CtlSessionCommands::startSession(CtlContext &context)
{
    // The && stops the connection when the catalogue fails to load.
    return CtlCatalogueCommands::loadCatalogue(context) && context.connectUnit(KVDeviceConnection::Session);
}

bool CtlSessionCommands::drain(CtlContext &context)
{
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // True once the session has no request in flight, false after 20 s with one still pending.
    return context.waitFor([pManager] { return !pManager->hasPendingRequests(); }, kAnswerTimeoutMs);
}

QList<CtlCommand> CtlSessionCommands::commands()
{
    // batch looks command names up in this same table, so a name added here also needs
    // isBatchCommand to be usable in a batch.
    return {
        {QStringLiteral("watch"), QStringLiteral("[--count N] [--seconds S]"),
         QStringLiteral("print what the unit reports until interrupted"),
         QStringLiteral("Ends after N reports or S seconds when given; fails when fewer than N arrived."),
         &CtlSessionCommands::watch},
        {QStringLiteral("preset"), QString(), QStringLiteral("show the loaded preset"), QString(),
         &CtlSessionCommands::preset},
        {QStringLiteral("select"), QStringLiteral("user|factory N"), QStringLiteral("load preset N (1-99)"), QString(),
         &CtlSessionCommands::select},
        {QStringLiteral("param"), QStringLiteral("PATH VALUE"), QStringLiteral("set one property of the loaded preset"),
         QStringLiteral("PATH lies below preset/ (\"preset/fxc/2/fx/TIME\"); the value is read back to confirm it."),
         &CtlSessionCommands::param},
        {QStringLiteral("move"), QStringLiteral("FROM TO"), QStringLiteral("move a chain component"), QString(),
         &CtlSessionCommands::move},
        {QStringLiteral("delete"), QStringLiteral("SLOT"), QStringLiteral("delete a chain component"), QString(),
         &CtlSessionCommands::deleteComponent},
        {QStringLiteral("add"), QStringLiteral("MODEL POS"), QStringLiteral("add a model to the chain"), QString(),
         &CtlSessionCommands::add},
        {QStringLiteral("store"), QString(), QStringLiteral("store the edited user preset into its slot"), QString(),
         &CtlSessionCommands::store},
        {QStringLiteral("store-as"), QStringLiteral("N NAME"), QStringLiteral("store the preset as user preset N (1-99)"),
         QStringLiteral("NAME has at most 30 characters, no backslash and no control characters."),
         &CtlSessionCommands::storeAs},
        {QStringLiteral("batch"), QStringLiteral("[FILE|-]"),
         QStringLiteral("run session commands from FILE (standard input without one, or -), one a line"),
         QStringLiteral("Each line is a command in the same words as on the command line: preset, select,\n"
                        "param, move, delete, add, store, store-as. They run in order over one connection;\n"
                        "the first that fails stops the batch, naming its line, and gives the exit status.\n"
                        "Double quotes keep blanks in one word (param \"preset/PRS LEVL\" 42); empty lines\n"
                        "and lines starting with # are skipped."),
         &CtlSessionCommands::batch},
    };
}

int CtlSessionCommands::watch(CtlContext &context, const QStringList &args)
{
    int iCount = -1;
    int iSeconds = -1;
    // Each flag takes the next word as its number. An unknown word, a flag with no value after it,
    // a non-number or a zero leaves the loop with a usage error, so "--count 0" and "--seconds x"
    // are both refused.
    for (int i = 0; i < args.size(); ++i) {
        bool bOk = false;
        if (args.at(i) == QLatin1String("--count") && i + 1 < args.size())
            iCount = args.at(++i).toInt(&bOk);
        else if (args.at(i) == QLatin1String("--seconds") && i + 1 < args.size())
            iSeconds = args.at(++i).toInt(&bOk);
        if (!bOk || (iCount == 0 || iSeconds == 0))
            return context.usageError();
    }
    if (!startSession(context))
        return CtlContext::ExitFailure;

    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // Counts every printed report, of whatever kind, toward --count.
    int iSeen = 0;
    QObject guard;
    auto show = [&](const QString &strLine) {
        context.print(strLine);
        ++iSeen;
    };
    QObject::connect(pManager, &KVCommunicationManager::pedalKnobValueChanged, &guard,
                     [&](int iValue, QString strParameter, QString strSlotPath) {
                         show(QStringLiteral("knob ") + describeParameter(strSlotPath, strParameter, iValue));
                     });
    QObject::connect(pManager, &KVCommunicationManager::ampKnobValueChanged, &guard, [&](int iValue, QString strParameter) {
        // Amplifier reports carry no slot path, so it is looked up from the effect type.
        show(QStringLiteral("amplifier ") + describeParameter(pManager->slotPathOfType(EffectAmp), strParameter, iValue));
    });
    QObject::connect(pManager, &KVCommunicationManager::WahLevelValueChanged, &guard,
                     [&](int iValue) { show(QStringLiteral("wah level = %1").arg(iValue)); });
    QObject::connect(pManager, &KVCommunicationManager::wahPedalValueChanged, &guard,
                     [&](int iValue) { show(QStringLiteral("wah pedal = %1").arg(iValue)); });
    QObject::connect(pManager, &KVCommunicationManager::presetLevelChanged, &guard,
                     [&](int iValue) { show(QStringLiteral("preset level = %1").arg(iValue)); });
    QObject::connect(pManager, &KVCommunicationManager::userPresetSelected, &guard, [&](bool bIsUser) {
        show(QStringLiteral("%1 preset %2 selected").arg(bIsUser ? "user" : "factory", pManager->presetNumber()));
    });
    QObject::connect(pManager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI), &guard,
                     [&](QString strName, int iLevel, bool) {
                         show(QStringLiteral("preset loaded: %1, level %2").arg(CtlContext::escaped(strName)).arg(iLevel));
                     });
    QObject::connect(pManager, &KVCommunicationManager::footSwitchAssignmentChanged, &guard, [&](int iSlot, int iBit) {
        // Bit 1 is A, bit 2 is B and any other value prints C; a negative slot prints as
        // unassigned.
        show(QStringLiteral("footswitch %1 -> %2")
                 .arg(QChar(iBit == 1 ? 'A' : iBit == 2 ? 'B' : 'C'))
                 .arg(iSlot < 0 ? QStringLiteral("unassigned") : QStringLiteral("slot %1").arg(iSlot)));
    });
    QObject::connect(pManager, &KVCommunicationManager::treadleLinkChangedOnDevice, &guard,
                     [&](QString strLink, int) { show(QStringLiteral("expression link = \"%1\"").arg(strLink)); });
    QObject::connect(pManager, &KVCommunicationManager::lfoLinkChangedOnDevice, &guard,
                     [&](QString strLink, int) { show(QStringLiteral("lfo link = \"%1\"").arg(strLink)); });
    QObject::connect(pManager, &KVCommunicationManager::UpdateUsbRecord, &guard,
                     [&](int iValue) { show(QStringLiteral("usb record = %1").arg(iValue)); });
    QObject::connect(pManager, &KVCommunicationManager::UpdateUsbPlayBack, &guard,
                     [&](int iValue) { show(QStringLiteral("usb playback = %1").arg(iValue)); });
    QObject::connect(pManager, &KVCommunicationManager::presetDirty, &guard, [&](bool bDirty, QString strName) {
        show(QStringLiteral("%1 %2").arg(CtlContext::escaped(strName), bDirty ? "edited" : "stored"));
    });

    // Handlers go in only after the session is up and go back to the defaults once the wait ends,
    // so an interrupt outside the wait behaves as usual.
    g_bInterrupted = false;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    QElapsedTimer clock;
    clock.start();
    // With --seconds 5 the predicate ends the wait at 5000 ms and the 6000 ms time-out is only a
    // backstop; without --seconds the time-out is INT_MAX milliseconds.
    context.waitFor(
        [&] {
            return g_bInterrupted || (iCount > 0 && iSeen >= iCount) || (iSeconds > 0 && clock.elapsed() >= iSeconds * 1000LL);
        },
        iSeconds > 0 ? iSeconds * 1000 + 1000 : INT_MAX);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Falling short of --count fails only when the time ran out; an interrupt ends the watch with
    // status 0 whatever was seen.
    if (iCount > 0 && iSeen < iCount && !g_bInterrupted)
        return context.fail(QStringLiteral("%1 of %2 reports arrived").arg(iSeen).arg(iCount));
    return 0;
}

int CtlSessionCommands::preset(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.usageError();
    if (!startSession(context))
        return CtlContext::ExitFailure;
    // The model as it stands once the session is up; the lines below only print it and send
    // nothing.
    const KVDeviceData data = KVCommunicationManager::instance()->deviceDataSnapshot();
    context.print(QStringLiteral("%1 (%2 preset)").arg(CtlContext::escaped(data.displayName()), data.isUserPreset ? "user" : "factory"));
    context.print(QStringLiteral("level: %1").arg(data.presetLevel));
    for (const auto &pComponent : data.components) {
        const QString strRole = pComponent->effectType == EffectAmp ? QStringLiteral("amplifier ") : QString();
        context.print(QStringLiteral("slot %1: %2%3").arg(pComponent->slot).arg(strRole, componentName(*pComponent)));
        for (const stParamData &param : pComponent->params)
            context.print(QStringLiteral("    ") + parameterLine(*pComponent, param));
    }
    for (const auto &pCabinet : data.extraComponents)
        context.print(QStringLiteral("cabinet: %1").arg(componentName(*pCabinet)));
    // One row per link field, printed in this order, with an empty link shown as "unlinked".
    const struct
    {
        const char *pName;
        QString strLink;
    } links[] = {{"ctrlA", data.ctrlALink},     {"ctrlB", data.ctrlBLink},         {"ctrlC", data.ctrlCLink},
                 {"treadle", data.treadleLink}, {"altTreadle", data.altTreadleLink}, {"ctrlVSw", data.ctrlVSwLink},
                 {"lfo1", data.lfoLink}};
    for (const auto &link : links)
        context.print(QStringLiteral("%1: %2").arg(QLatin1String(link.pName),
                                                   link.strLink.isEmpty() ? QStringLiteral("unlinked") : link.strLink));
    context.print(QStringLiteral("treadle range: %1-%2").arg(data.treadleMin).arg(data.treadleMax));
    context.print(QStringLiteral("lfo: %1-%2, speed %3, waveform %4")
                      .arg(data.lfoMin)
                      .arg(data.lfoMax)
                      .arg(data.lfoSpeed)
                      .arg(data.lfoWaveform));
    return 0;
}

int CtlSessionCommands::select(CtlContext &context, const QStringList &args)
{
    int iIndex = -1;
    if (args.size() != 2 || (args.at(0) != QLatin1String("user") && args.at(0) != QLatin1String("factory"))
        || !parsePresetNumber(args.at(1), iIndex))
        return context.usageError(QStringLiteral("N is a preset number from 1 to 99"));
    if (!startSession(context))
        return CtlContext::ExitFailure;
    const bool bIsUser = args.at(0) == QLatin1String("user");
    // The message shows the number the user typed, iIndex + 1, while the model is compared with
    // the slot: "user 5" accepts only a user preset whose presetNumber is "4".
    return editAndReload(context, QStringLiteral("the selection of %1 preset %2").arg(args.at(0)).arg(iIndex + 1), [iIndex, bIsUser] {
        KVCommunicationManager::instance()->selectPreset(iIndex, bIsUser);
        return true;
    }, [iIndex, bIsUser](const KVDeviceData &data) {
        // The start-up's own read of the loaded preset may still be on its way.
        return data.isUserPreset == bIsUser && data.presetNumber == QString::number(iIndex);
    });
}

int CtlSessionCommands::param(CtlContext &context, const QStringList &args)
{
    bool bOk = false;
    // With other than two arguments bOk stays false, and the || below stops before args.at(0) is
    // read, so an empty list gives a usage error.
    const int iValue = args.size() == 2 ? args.at(1).toInt(&bOk) : 0;
    if (!bOk || !args.at(0).startsWith(QLatin1String("preset/")))
        return context.usageError(QStringLiteral("PATH lies below preset/ and VALUE is an integer"));
    if (!startSession(context))
        return CtlContext::ExitFailure;
    const QString strPath = args.at(0);
    // Filtered to this path, so a refusal of an unrelated request does not fail the command.
    const RefusalWatch refusal(strPath);
    const auto failRefused = [&] {
        return context.fail(QStringLiteral("the unit refused %1 = %2: it answered %3")
                                .arg(strPath, QString::number(iValue), refusal.answer()));
    };
    KVCommunicationManager::instance()->onSliderValueChanged(iValue, strPath);
    // Ends on a refusal of this path or once the queue is empty; an empty queue alone does not
    // prove acceptance, hence the read-back below.
    if (!context.waitFor([&] { return refusal.refused() || !KVCommunicationManager::instance()->hasPendingRequests(); },
                         kAnswerTimeoutMs))
        return context.fail(QStringLiteral("the unit did not answer"));
    if (refusal.refused())
        return failRefused();
    // The session keeps a refused value; read it back to tell (a refusal reported just
    // now has reached this thread by the time the reading is answered).
    Json::Value message(Json::arrayValue);
    // The reply's fourth element is taken as the unit's current value; setting 42 and reading 40
    // fails with "the unit kept PATH at 40".
    message.append("rp");
    message.append(0);
    message.append(strPath.toStdString());
    QString strError;
    const std::optional<Json::Value> reply = context.request(message, 15.0f, &strError);
    // Checked again because a refusal may be delivered while the read-back is in flight.
    if (refusal.refused())
        return failRefused();
    if (!reply)
        return context.fail(strError);
    if (reply->size() < 4 || !(*reply)[3].isIntegral() || (*reply)[3].asInt() != iValue)
        return context.fail(QStringLiteral("the unit kept %1 at %2").arg(strPath, CtlContext::valueText((*reply)[3])));
    context.print(QStringLiteral("%1 = %2").arg(strPath).arg(iValue));
    return 0;
}

int CtlSessionCommands::move(CtlContext &context, const QStringList &args)
{
    int iFrom = -1;
    int iTo = -1;
    // Chain slots are taken as 0 to 99 as given, unlike preset numbers, which are shifted by one.
    if (args.size() != 2 || !parseIndex(args.at(0), 100, iFrom) || !parseIndex(args.at(1), 100, iTo))
        return context.usageError();
    if (!startSession(context))
        return CtlContext::ExitFailure;
    return editAndReload(context, QStringLiteral("the move of slot %1 to %2").arg(iFrom).arg(iTo),
                         [iFrom, iTo] { return KVCommunicationManager::instance()->moveComponent(iFrom, iTo); });
}

int CtlSessionCommands::deleteComponent(CtlContext &context, const QStringList &args)
{
    int iSlot = -1;
    if (args.size() != 1 || !parseIndex(args.at(0), 100, iSlot))
        return context.usageError();
    if (!startSession(context))
        return CtlContext::ExitFailure;
    return editAndReload(context, QStringLiteral("the deletion of slot %1").arg(iSlot),
                         [iSlot] { return KVCommunicationManager::instance()->deleteComponent(iSlot); });
}

int CtlSessionCommands::add(CtlContext &context, const QStringList &args)
{
    int iPosition = -1;
    if (args.size() != 2 || !parseIndex(args.at(1), 100, iPosition))
        return context.usageError();
    if (!startSession(context))
        return CtlContext::ExitFailure;
    const QString strModel = args.at(0);
    return editAndReload(context, QStringLiteral("adding %1 at %2").arg(CtlContext::escaped(strModel)).arg(iPosition), [strModel, iPosition] {
        return KVCommunicationManager::instance()->addComponent(strModel, iPosition);
    });
}

int CtlSessionCommands::store(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.usageError();
    if (!startSession(context))
        return CtlContext::ExitFailure;
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // The unit tells whether its edit buffer differs from the stored preset.
    if (!drain(context))
        return context.fail(QStringLiteral("the unit did not answer"));
    if (!pManager->isUserPreset())
        return context.fail(QStringLiteral("a factory preset is stored with store-as"));
    const QString strDisplay = CtlContext::escaped(pManager->deviceDataSnapshot().displayName());
    // Nothing to store is not an error: the name is printed and the status is 0.
    if (!pManager->isPresetDirty()) {
        context.print(strDisplay + QStringLiteral(" has no changes to store"));
        return 0;
    }
    // The store ends once, on the unit's answer or its time-out; edits queued before it
    // leave first, so the wait allows for their time-outs too.
    bool bFinished = false;
    bool bStored = false;
    QString strReason;
    QObject guard;
    // Only the first storeFinished counts; a later one cannot overwrite the outcome.
    QObject::connect(pManager, &KVCommunicationManager::storeFinished, &guard, [&](bool bSuccess, QString strWhy) {
        if (bFinished)
            return;
        bFinished = true;
        bStored = bSuccess;
        strReason = strWhy;
    });
    pManager->onSavePresetClicked();
    if (!context.waitFor([&] { return bFinished; }, kStoreTimeoutMs))
        return context.fail(QStringLiteral("the unit did not answer the store of %1").arg(strDisplay));
    if (!bStored)
        return context.fail(QStringLiteral("the unit did not store %1: %2").arg(strDisplay, CtlContext::plainReason(strReason)));
    context.print(QStringLiteral("stored ") + strDisplay);
    return 0;
}

int CtlSessionCommands::storeAs(CtlContext &context, const QStringList &args)
{
    int iSlot = -1;
    if (args.size() < 2 || !parsePresetNumber(args.at(0), iSlot))
        return context.usageError(QStringLiteral("N is a user preset number from 1 to 99"));
    // The words after N are joined with single blanks: store-as 5 My Lead gives "My Lead", while
    // blanks inside one quoted argument stay as typed.
    const QString strName = args.mid(1).join(QLatin1Char(' '));
    QString strNameProblem;
    // Checked before any connection, so a bad name never opens a session.
    if (!KVPresetName::isValid(strName, KVPresetName::kMaxLength, &strNameProblem))
        return context.usageError(strNameProblem);
    if (!startSession(context))
        return CtlContext::ExitFailure;
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    stPresetData record;
    bool bFinished = false;
    bool bStored = false;
    QString strReason;
    QObject guard;
    // The stored row, as the session reports it, supplies the index and name printed and cached
    // below.
    QObject::connect(pManager, &KVCommunicationManager::updateDbAfterSaveNew, &guard,
                     [&](stPresetData saved, bool) { record = saved; });
    QObject::connect(pManager, &KVCommunicationManager::storeFinished, &guard, [&](bool bSuccess, QString strWhy) {
        bFinished = true;
        bStored = bSuccess;
        strReason = strWhy;
    });
    pManager->storeAsNew(iSlot, strName);
    if (!context.waitFor([&] { return bFinished; }, kAnswerTimeoutMs))
        return context.fail(QStringLiteral("the unit did not store the preset"));
    if (!bStored)
        return context.fail(CtlContext::plainReason(strReason));
    // The cached row follows the unit, as the editor's does after a store.
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    // If the database does not open, the cache is left as it is and the command still reports
    // success.
    if (pDatabase->openDatabase()) {
        pDatabase->createTable(); // fails harmlessly when the table exists
        pDatabase->updatePreset(PresetTypeUser, record.index, record.name, record.presetText, record.level);
    }
    context.print(QStringLiteral("stored as %1. %2").arg(record.index + 1).arg(CtlContext::escaped(record.name)));
    return 0;
}

int CtlSessionCommands::batch(CtlContext &context, const QStringList &args)
{
    if (args.size() > 1)
        return context.usageError();
    // No argument, or "-", reads standard input.
    const QString strSource = args.value(0, QStringLiteral("-"));
    QFile file;
    const bool bStdin = strSource == QLatin1String("-");
    // The comma operator sets the file name before opening it in the same expression.
    const bool bOpened = bStdin ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(strSource), file.open(QIODevice::ReadOnly));
    if (!bOpened)
        return context.fail(QStringLiteral("cannot read %1: %2").arg(CtlContext::escaped(strSource), file.errorString()));
    // Every line must name a session command before the first is run, so a misspelt
    // word late in the file changes nothing on the unit.
    struct stLine
    {
        int iNumber;
        QString strText;
        const CtlCommand *pCommand;
        QStringList arguments;
    };
    // Built once per process; pCommand points into it, so those pointers stay valid for every
    // batch run.
    static const QList<CtlCommand> session = commands();
    std::vector<stLine> lines;
    int iNumber = 0;
    while (!file.atEnd()) {
        // Every line is counted, skipped ones included, so the numbers in messages match the
        // file's own lines.
        const QString strText = QString::fromUtf8(file.readLine()).trimmed();
        ++iNumber;
        if (strText.isEmpty() || strText.startsWith(QLatin1Char('#')))
            continue;
        // QProcess::splitCommand splits on blanks and keeps double-quoted text as one word.
        QStringList words = QProcess::splitCommand(strText);
        const QString strName = words.isEmpty() ? QString() : words.takeFirst();
        const CtlCommand *pCommand = nullptr;
        // A name must appear in the table and pass isBatchCommand; "watch" or "batch" on a line is
        // reported as no session command.
        for (const CtlCommand &command : session) {
            if (command.name == strName && isBatchCommand(strName))
                pCommand = &command;
        }
        // Returns before any line has run, so nothing reaches the unit.
        if (!pCommand)
            return context.usageError(QStringLiteral("line %1: no session command \"%2\"")
                                          .arg(iNumber)
                                          .arg(CtlContext::escaped(strName)));
        // A path with blanks may go unquoted: the value is the last word.
        if (strName == QLatin1String("param") && words.size() > 2)
            words = QStringList{words.mid(0, words.size() - 1).join(QLatin1Char(' ')), words.constLast()};
        lines.push_back({iNumber, strText, pCommand, words});
    }
    // Lines run in file order, each through its own handler with the arguments parsed above.
    for (const stLine &line : lines) {
        context.setCommand(line.pCommand);
        const int iResult = line.pCommand->run(context, line.arguments);
        // The first nonzero status stops the batch and becomes its exit status; lines already run
        // stay applied on the unit.
        if (iResult != CtlContext::ExitSuccess) {
            context.fail(QStringLiteral("the batch stopped at line %1: %2")
                             .arg(line.iNumber)
                             .arg(CtlContext::escaped(line.strText)));
            return iResult;
        }
    }
    return 0;
}
