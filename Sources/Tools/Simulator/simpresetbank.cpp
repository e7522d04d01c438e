/*
 * Holds the simulated unit's presets: a factory bank and a user bank built by SimPresetFactory,
 * plus an edit buffer that host messages and control commands read and change. handleMessage takes
 * host commands on "preset" and "banks" paths, and a whole-preset "ssc" on an empty path,
 * answering through the unit with ack, nack, replies and notifications; handleControl serves a
 * line-based control channel. Recall and store copy presets between the buffer and the banks and
 * keep the unit's "system/LAST PRES" and "system/PRESETDIRTY" properties in step, while buffer
 * edits mark it dirty. The user bank and the sync id persist in a JSON state file, loaded once at
 * construction and rewritten on each store, bank restore or sync change.
 */
#include "simpresetbank.h"

#include "simcatalogue.h"

#include "simpreseteditor.h"
#include "simpresetfactory.h"
#include "simunit.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

// Upper bound, exclusive, for every bank index this file accepts.
const int kBankSize = SimPresetFactory::kBankSize;
// Factory preset i reports LAST PRES 99 + i (factory 5 gives 104); user preset i reports i.
const int kFactoryOffset = 99; ///< LAST PRES of factory preset 0
const char kStateFileName[] = "kv740-sim-state.json";

// One-line JSON with UTF-8 written as is rather than escaped; used for the state file and for
// control answers.
std::string compactJson(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

Json::Value notification(const char *pszWord)
{
    // Notifications have the shape [word, 0]; the overload below adds a path as element 2.
    Json::Value message(Json::arrayValue);
    message.append(pszWord);
    message.append(0);
    return message;
}

Json::Value notification(const char *pszWord, const QString &strPath)
{
    Json::Value message = notification(pszWord);
    message.append(strPath.toStdString());
    return message;
}

bool parseIndex(const QString &strText, int iBound, int &iIndex)
{
    bool bOk = false;
    iIndex = strText.toInt(&bOk);
    // The round trip through QString::number rejects forms such as "07", "+7" or " 7", so each
    // index has exactly one spelling; the range is 0 to iBound - 1.
    return bOk && strText == QString::number(iIndex) && iIndex >= 0 && iIndex < iBound;
}

QString lastPart(const QString &strPath)
{
    // The text after the last "/", or the whole path when it has none.
    return strPath.section(QLatin1Char('/'), -1);
}

void warn(const QString &strText)
{
    std::fprintf(stderr, "kv740-sim: %s\n", qPrintable(strText));
    std::fflush(stderr);
}

} // namespace

// Order matters: both banks are built first, the state file then overrides user presets, and only
// after that does the buffer start as a copy of user preset 0, reported clean.
SimPresetBank::SimPresetBank(SimUnit &unit, const QString &strStateDir) : m_strStateDir(strStateDir)
{
    if (!SimPresetFactory::canBuild())
        warn(QStringLiteral("the effect catalogue is missing; presets have empty chains"));
    for (int iIndex = 0; iIndex < kBankSize; ++iIndex) {
        m_factory.append(SimPresetFactory::preset(true, iIndex));
        m_user.append(SimPresetFactory::preset(false, iIndex));
    }
    loadState();
    m_buffer = m_user.first();
    setLastPreset(unit, 0);
    setDirty(unit, false);
    if (!m_strSyncId.isEmpty())
        unit.setProperty(QStringLiteral("system/SYNC"), m_strSyncId.toStdString());
}

QString SimPresetBank::stateFilePath() const
{
    // An empty state directory gives an empty path, which turns loading and saving off.
    return m_strStateDir.isEmpty() ? QString() : QDir(m_strStateDir).filePath(QLatin1String(kStateFileName));
}

bool SimPresetBank::handleMessage(SimUnit &unit, const Json::Value &message)
{
    // A host message is [command, id, path, ...]; anything else returns false so that another
    // handler may take it.
    if (!message.isArray() || message.size() < 3 || !message[0].isString() || !message[2].isString())
        return false;
    const std::string command = message[0].asString();
    const QString strPath = QString::fromStdString(message[2].asString());
    const Json::Value &argument = message.size() > 3 ? message[3] : Json::Value::nullSingleton();

    // The id is saved at once so that the next run's constructor sets it again.
    if (command == "sp" && strPath == QLatin1String("system/SYNC") && argument.isString()) {
        // The system handler answers; the id only has to outlive this run.
        m_strSyncId = QString::fromStdString(argument.asString());
        saveState();
        return false;
    }
    const bool bPreset = strPath == QLatin1String("preset") || strPath.startsWith(QLatin1String("preset/"));
    const bool bBank = strPath == QLatin1String("banks") || strPath.startsWith(QLatin1String("banks/"));
    // Other paths return false for another handler; past this point every return is true, because
    // this bank answers the message itself.
    if (!bPreset && !bBank && !(command == "ssc" && strPath.isEmpty()))
        return false;

    QString strError;
    if (command == "rc" || command == "rp")
        return handleRead(unit, message, strPath, command == "rc");
    if (command == "mc")
        return handleMove(unit, message, strPath);
    if (command == "ssc")
        return handleSetComponent(unit, message, strPath);
    // "sp" needs a value and a path under preset; "sp" on a banks path falls through to the nack
    // below.
    if (command == "sp" && bPreset && message.size() > 3) {
        if (setBufferValue(unit, strPath, argument, strError))
            unit.ack(message);
        else
            unit.nack(message);
        return true;
    }
    // A failed reorder is not answered here; it falls through and ends in a nack.
    if (command == "shc" && strPath == QLatin1String("preset/fxc")
        && SimPresetEditor::reorder(m_buffer, argument, strError)) {
        setDirty(unit, true);
        unit.ack(message);
        unit.notify(notification("nsc"));
        return true;
    }
    int iSlot = -1;
    // Only a bare slot number is accepted: "preset/fxc/3" removes slot 3, while "preset/fxc/3/fx"
    // fails parseIndex and is nacked.
    if (command == "dc" && strPath.startsWith(QLatin1String("preset/fxc/"))
        && parseIndex(strPath.mid(int(qstrlen("preset/fxc/"))), SimPresetEditor::kMaxSlots, iSlot)
        && SimPresetEditor::removeComponent(m_buffer, iSlot, strError)) {
        setDirty(unit, true);
        unit.ack(message);
        unit.notify(notification("ndc"));
        return true;
    }
    // Anything else under preset or banks, failed edits included, is refused.
    unit.nack(message);
    return true;
}

bool SimPresetBank::handleRead(SimUnit &unit, const Json::Value &message, const QString &strPath,
                               bool bComponent)
{
    const Json::Value value = read(strPath);
    // A null value means the path names nothing in the buffer or the banks.
    if (value.isNull()) {
        unit.nack(message);
        return true;
    }
    // The reply is [rcr or rpr, 0, request id, value]; "rc" wraps the value in an object keyed by
    // the path's last part, so "preset/fxc/2" answers {"2": value}.
    Json::Value reply(Json::arrayValue);
    reply.append(bComponent ? "rcr" : "rpr");
    reply.append(0);
    reply.append(message[1]);
    if (bComponent) {
        Json::Value component(Json::objectValue);
        component[lastPart(strPath).toStdString()] = value;
        reply.append(component);
    } else {
        reply.append(value);
    }
    unit.reply(reply);
    return true;
}

bool SimPresetBank::handleMove(SimUnit &unit, const Json::Value &message, const QString &strFrom)
{
    const QString strTo = message.size() > 3 && message[3].isString()
                              ? QString::fromStdString(message[3].asString())
                              : QString();
    stBankSlot slot;
    QString strRest;
    // Moving a bank slot, with nothing after its index, onto "preset" is a recall; a path into a
    // preset's inside is refused.
    if (strTo == QLatin1String("preset") && parseBankSlot(strFrom, slot, &strRest) && strRest.isEmpty()) {
        recall(unit, slot);
        unit.ack(message);
        unit.notify(notification("cm", strFrom));
        return true;
    }
    // Moving "preset" onto a bank slot is a store, allowed only into the user bank, so factory
    // presets are never written.
    if (strFrom == QLatin1String("preset") && parseBankSlot(strTo, slot, &strRest) && strRest.isEmpty()
        && !slot.bFactory) {
        store(unit, slot.iIndex);
        unit.ack(message);
        unit.notify(notification("cm", strFrom));
        return true;
    }
    unit.nack(message);
    return true;
}

bool SimPresetBank::handleSetComponent(SimUnit &unit, const Json::Value &message, const QString &strPath)
{
    const Json::Value &value = message.size() > 3 ? message[3] : Json::Value::nullSingleton();
    QString strError;
    bool bDone = false;
    bool bAdded = false;
    int iSlot = -1;
    // The whole preset arrives as {"preset": {...}} and replaces the buffer only if it normalizes.
    if (strPath.isEmpty()) {
        Json::Value preset;
        bDone = value.isObject() && value.size() == 1 && value.isMember("preset")
                && SimPresetEditor::normalizePreset(value["preset"], preset, strError);
        if (bDone)
            m_buffer = preset;
    } else if (strPath == QLatin1String("preset/fxc") && value.isObject()) {
        // A bare component goes to the end; {"N": component} names its position.
        const int iCount = SimPresetEditor::slotCount(m_buffer);
        if (value.isMember("fx")) {
            bDone = SimPresetEditor::insertComponent(m_buffer, iCount, value, strError);
        } else if (value.size() == 1) {
            const std::string position = value.getMemberNames().front();
            bDone = parseIndex(QString::fromStdString(position), iCount + 1, iSlot)
                    && SimPresetEditor::insertComponent(m_buffer, iSlot, value[position], strError);
        }
        // Only insertions send the "nac" notification after the ack.
        bAdded = bDone;
    } else if (strPath.startsWith(QLatin1String("preset/fxc/"))) {
        // The slot object itself, or wrapped in a member named after the slot.
        bDone = parseIndex(strPath.mid(int(qstrlen("preset/fxc/"))), SimPresetEditor::kMaxSlots, iSlot);
        const std::string slotName = std::to_string(iSlot);
        const Json::Value &component = value.isObject() && value.size() == 1 && value.isMember(slotName)
                                           ? value[slotName]
                                           : value;
        bDone = bDone && SimPresetEditor::changeComponent(m_buffer, iSlot, component, strError);
    } else if (strPath == QLatin1String("preset/ctrls")) {
        bDone = SimPresetEditor::setControllers(m_buffer, value, strError);
    } else if (strPath == QLatin1String("banks/user") && value.isObject() && !value.empty()) {
        // All or nothing: every member is checked before any slot changes.
        QVector<QPair<int, Json::Value>> restored;
        bDone = true;
        for (const std::string &member : value.getMemberNames()) {
            Json::Value preset;
            bDone = bDone && parseIndex(QString::fromStdString(member), kBankSize, iSlot)
                    && SimPresetEditor::normalizePreset(value[member], preset, strError);
            // Entries are collected even after a failure, but they are applied only when every
            // member passed.
            restored.append(qMakePair(iSlot, preset));
        }
        // A bank restore leaves the buffer alone, so it is saved and acked without touching the
        // dirty flag.
        if (bDone) {
            for (const auto &entry : restored)
                m_user[entry.first] = entry.second;
            saveState();
            unit.ack(message);
            return true;
        }
    }
    if (!bDone) {
        unit.nack(message);
        return true;
    }
    // Every buffer edit here marks the buffer dirty before the ack.
    setDirty(unit, true);
    unit.ack(message);
    if (bAdded)
        unit.notify(notification("nac"));
    return true;
}

bool SimPresetBank::handleControl(SimUnit &unit, const QStringList &words, const QString &line,
                                  QString &answer)
{
    // False means the command word is not one of these, so another handler may take it; otherwise
    // answer starts with "ok" or "error".
    if (words.isEmpty())
        return false;
    const QString &strCommand = words.first();
    int iIndex = -1;
    if (strCommand == QLatin1String("knob"))
        return handleControlKnob(unit, line, answer);
    if (strCommand == QLatin1String("burst"))
        return handleControlBurst(unit, line, answer);
    if (strCommand == QLatin1String("recall")) {
        stBankSlot slot;
        // The words are rebuilt into a bank path so that parseBankSlot checks the bank name and
        // the index as it does for host moves.
        if (words.size() == 3 && parseBankSlot(QStringLiteral("banks/%1/%2").arg(words.at(1), words.at(2)), slot)) {
            recall(unit, slot);
            // The host hears the same "cm" notification that a host-driven recall sends.
            unit.notify(notification("cm", QStringLiteral("banks/%1/%2").arg(words.at(1)).arg(slot.iIndex)));
            answer = QStringLiteral("ok");
        } else {
            answer = QStringLiteral("error usage: recall user|factory N (N from 0 to 98)");
        }
        return true;
    }
    if (strCommand == QLatin1String("store")) {
        if (words.size() == 2 && parseIndex(words.at(1), kBankSize, iIndex)) {
            store(unit, iIndex);
            unit.notify(notification("cm", QStringLiteral("preset")));
            answer = QStringLiteral("ok");
        } else {
            answer = QStringLiteral("error usage: store N (N from 0 to 98)");
        }
        return true;
    }
    if (strCommand == QLatin1String("model")) {
        // The player picks another model for slot N on the unit (any it knows, --extra-model
        // ones too): the slot takes the model's defaults and the editor is told its name.
        stAmpPedalData model;
        QString strError;
        // The model name is everything after the second word, so it may contain blanks.
        const QString strModel = line.trimmed().section(QLatin1Char(' '), 2).trimmed();
        const int iSlots = SimPresetEditor::slotCount(m_buffer);
        // N must name an existing slot of the buffer, unlike insertion, which may append.
        if (words.size() < 3 || !parseIndex(words.at(1), iSlots, iIndex) || !SimCatalogue::findModel(strModel, model)
            || !SimPresetEditor::changeComponent(m_buffer, iIndex, SimCatalogue::defaultComponent(model), strError)) {
            answer = QStringLiteral("error usage: model N NAME (N a slot of the edit buffer, NAME a model the unit "
                                    "knows) %1").arg(strError);
            return true;
        }
        setDirty(unit, true);
        // The editor is told the new model by an "np" notification on the slot's fx/name path.
        Json::Value message = notification("np", QStringLiteral("preset/fxc/%1/fx/name").arg(iIndex));
        message.append(strModel.toStdString());
        unit.notify(message);
        answer = QStringLiteral("ok");
        return true;
    }
    if (strCommand == QLatin1String("preset") && words.size() == 1) {
        answer = QStringLiteral("ok ") + QString::fromStdString(compactJson(m_buffer));
        return true;
    }
    if (strCommand == QLatin1String("user")) {
        answer = words.size() == 2 && parseIndex(words.at(1), kBankSize, iIndex)
                     ? QStringLiteral("ok ") + QString::fromStdString(compactJson(m_user.at(iIndex)))
                     : QStringLiteral("error usage: user N (N from 0 to 98)");
        return true;
    }
    // These bare notifications can be sent on demand, without any change to the buffer.
    for (const char *pszWord : {"nac", "nsc", "ndc"}) {
        if (strCommand == QLatin1String(pszWord) && words.size() == 1) {
            unit.notify(notification(pszWord));
            answer = QStringLiteral("ok");
            return true;
        }
    }
    return false;
}

bool SimPresetBank::handleControlKnob(SimUnit &unit, const QString &line, QString &answer)
{
    // The path may hold blanks ("preset/fxc/0/fx/WAH LEVL"); the value is the last word.
    const QString strArguments = line.trimmed().mid(int(qstrlen("knob"))).trimmed();
    const int iBlank = strArguments.lastIndexOf(QLatin1Char(' '));
    bool bOk = false;
    const int iValue = iBlank > 0 ? strArguments.mid(iBlank + 1).toInt(&bOk) : 0;
    const QString strPath = strArguments.left(iBlank).trimmed();
    QString strError;
    if (!bOk || !strPath.startsWith(QLatin1String("preset/"))) {
        answer = QStringLiteral("error usage: knob PATH VALUE (PATH below preset/, VALUE an integer)");
        return true;
    }
    // When the buffer refuses the value, no notification is sent.
    if (!setBufferValue(unit, strPath, iValue, strError)) {
        answer = QStringLiteral("error ") + strError;
        return true;
    }
    Json::Value message = notification("np", strPath);
    message.append(iValue);
    unit.notify(message);
    answer = QStringLiteral("ok");
    return true;
}

bool SimPresetBank::handleControlBurst(SimUnit &unit, const QString &line, QString &answer)
{
    const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool bOk = false;
    const int iCount = words.value(1).toInt(&bOk);
    const QString strPath = line.trimmed().section(QLatin1Char(' '), 2).trimmed();
    if (!bOk || iCount < 1 || strPath.isEmpty()) {
        answer = QStringLiteral("error usage: burst N PATH");
        return true;
    }
    // "burst 3 PATH" sends three "np" notifications for PATH with the values 0, 1 and 2, in that
    // order.
    for (int iValue = 0; iValue < iCount; ++iValue) {
        Json::Value message = notification("np", strPath);
        message.append(iValue);
        unit.notify(message);
    }
    // Keep the buffer in step with what the host was told, where the path is a real one.
    QString strError;
    if (strPath.startsWith(QLatin1String("preset/")))
        setBufferValue(unit, strPath, iCount - 1, strError);
    answer = QStringLiteral("ok");
    return true;
}

bool SimPresetBank::parseBankSlot(const QString &strPath, stBankSlot &slot, QString *pRest)
{
    // "banks/user/4/fxc/0" gives user slot 4 with rest "fxc/0"; a bank other than user or factory,
    // or a bad index, fails.
    const QStringList parts = strPath.split(QLatin1Char('/'));
    if (parts.size() < 3 || parts.at(0) != QLatin1String("banks")
        || (parts.at(1) != QLatin1String("user") && parts.at(1) != QLatin1String("factory"))
        || !parseIndex(parts.at(2), kBankSize, slot.iIndex))
        return false;
    slot.bFactory = parts.at(1) == QLatin1String("factory");
    if (pRest)
        *pRest = parts.mid(3).join(QLatin1Char('/'));
    return true;
}

Json::Value SimPresetBank::read(const QString &strPath) const
{
    // The whole buffer, a value inside it, or a value inside a bank preset; an unknown path gives
    // null.
    if (strPath == QLatin1String("preset"))
        return m_buffer;
    if (strPath.startsWith(QLatin1String("preset/")))
        return SimPresetEditor::value(m_buffer, strPath.mid(int(qstrlen("preset/"))));
    stBankSlot slot;
    QString strRest;
    if (!parseBankSlot(strPath, slot, &strRest))
        return Json::Value();
    return SimPresetEditor::value((slot.bFactory ? m_factory : m_user).at(slot.iIndex), strRest);
}

bool SimPresetBank::setBufferValue(SimUnit &unit, const QString &strPath, const Json::Value &value,
                                   QString &strError)
{
    // The "preset/" prefix is cut off before the path reaches the editor; the dirty flag is set
    // only when the value was accepted.
    if (!SimPresetEditor::setValue(m_buffer, strPath.mid(int(qstrlen("preset/"))), value, strError))
        return false;
    setDirty(unit, true);
    return true;
}

void SimPresetBank::recall(SimUnit &unit, const stBankSlot &slot)
{
    // A recall copies the preset into the buffer without saving, and the buffer counts as clean.
    m_buffer = (slot.bFactory ? m_factory : m_user).at(slot.iIndex);
    setLastPreset(unit, slot.bFactory ? kFactoryOffset + slot.iIndex : slot.iIndex);
    setDirty(unit, false);
}

void SimPresetBank::store(SimUnit &unit, int iIndex)
{
    // The user slot takes a copy of the buffer and becomes the last preset; this is the only path,
    // besides a bank restore, that writes a user slot to disk.
    m_user[iIndex] = m_buffer;
    setLastPreset(unit, iIndex);
    setDirty(unit, false);
    saveState();
}

void SimPresetBank::setLastPreset(SimUnit &unit, int iLastPreset)
{
    unit.setProperty(QStringLiteral("system/LAST PRES"), iLastPreset);
}

void SimPresetBank::setDirty(SimUnit &unit, bool bDirty)
{
    unit.setProperty(QStringLiteral("system/PRESETDIRTY"), bDirty ? 1 : 0);
}

void SimPresetBank::loadState()
{
    const QString strPath = stateFilePath();
    // A missing file is normal for a first run and passes silently; an unreadable one warns.
    if (strPath.isEmpty() || !QFile::exists(strPath))
        return;
    QFile file(strPath);
    Json::Value state;
    Json::CharReaderBuilder builder;
    std::string errors;
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The whole file is refused unless it is an object holding a "user" object, and the built-in
    // presets then stay.
    if (text.isEmpty() || !reader->parse(text.constData(), text.constData() + text.size(), &state, &errors)
        || !state.isObject() || !state["user"].isObject()) {
        warn(QStringLiteral("%1 is unreadable; using the built-in presets").arg(strPath));
        return;
    }
    if (state["SYNC"].isString())
        m_strSyncId = QString::fromStdString(state["SYNC"].asString());
    for (int iIndex = 0; iIndex < kBankSize; ++iIndex) {
        Json::Value preset;
        QString strError;
        // Each slot falls back on its own: a missing or bad entry keeps the built-in preset, and
        // the other slots still load.
        if (SimPresetEditor::normalizePreset(state["user"][std::to_string(iIndex)], preset, strError))
            m_user[iIndex] = preset;
        else
            warn(QStringLiteral("%1: user preset %2 is unreadable (%3); using the built-in one")
                     .arg(strPath)
                     .arg(iIndex)
                     .arg(strError));
    }
}

void SimPresetBank::saveState() const
{
    const QString strPath = stateFilePath();
    if (strPath.isEmpty())
        return;
    Json::Value state(Json::objectValue);
    // SYNC is written even when empty; the constructor skips setting an empty id on the unit.
    state["SYNC"] = m_strSyncId.toStdString();
    Json::Value &user = state["user"] = Json::Value(Json::objectValue);
    for (int iIndex = 0; iIndex < kBankSize; ++iIndex)
        user[std::to_string(iIndex)] = m_user.at(iIndex);

    // Written beside and renamed over, so a run cut short never leaves half a file.
    QDir().mkpath(m_strStateDir);
    const QString strTemporary = strPath + QLatin1String(".tmp");
    QFile file(strTemporary);
    const std::string text = compactJson(state);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        // On a failed write, the old state file is left as it was.
        warn(QStringLiteral("cannot write %1: %2").arg(strTemporary, file.errorString()));
        return;
    }
    file.close();
    if (std::rename(QFile::encodeName(strTemporary).constData(), QFile::encodeName(strPath).constData()) != 0)
        warn(QStringLiteral("cannot replace %1").arg(strPath));
}
