/*
 * Compares two preset JSON objects and appends one stPresetDifference per change to the caller's
 * list. Each call to KVPresetComparison::compare builds a fresh ComparisonRun that holds the
 * catalogue and the output list by reference. run checks the shapes, reads each side's "fxc" into
 * a slot-ordered chain, compares the preset-wide members, pairs chain entries across the sides,
 * marks moves, walks the chain and finally compares "ctrls". That order is required: compareChain
 * reads m_movedAfter from markMoves, and linkTarget reads m_pairOfAfter from pairEntries. The
 * output order is the order of the add calls.
 */
#include "kvpresetcomparison.h"

#include "kvdevicedata.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QMap>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <iterator>

namespace {

// The controllers that are always compared first, in this order; kControllerNames gives their
// labels at the same index, so the two arrays must keep the same length and order.
const char *const kControllers[] = {"ctrlA", "ctrlB", "ctrlC", "treadle", "altTreadle", "ctrlVSw", "lfo1"};
// compareControllers labels name i with entry i only while i is below this array's size;
// controllers outside kControllers are sorted after the fixed ones and are labelled with their raw
// key.
const char *const kControllerNames[] = {"Footswitch A",         "Footswitch B", "Footswitch C", "Expression pedal",
                                        "Alternate expression", "Toe switch",   "LFO"};
// The members compared first for every controller, in this order; any other members follow sorted
// by name, and "LNK" is compared as a link target instead.
const char *const kControllerValues[] = {"MIN", "MAX", "SPEED", "WAVEFORM"};

// One effect, amplifier or volume pedal of a chain as read from a preset object.
struct stChainEntry
{
    // The member key of "fxc", parsed; readChain only accepts the canonical decimal spelling.
    int slot = -1;
    QString address;     ///< model device name
    QString displayName; ///< the catalogue's name, or the device name for a model it lacks
    int effectType = -1; ///< -1 for a model the catalogue lacks
    // A catalogued model gets its effect type as decimal text, so two delay models pair; an
    // unknown model gets "model " plus its device name, so it pairs only with the same model and
    // never with a numeric family.
    QString family;      ///< what pairs entries of two presets: the family, or the model when unknown
    // Catalogue parameter addresses in catalogue order, used by memberKeys to sort; empty for
    // unknown models.
    QStringList paramOrder;
    // Both point into the preset objects passed to run, so they are valid only while those objects
    // live unchanged.
    const Json::Value *pSlot = nullptr;
    const Json::Value *pFx = nullptr;
};

// A member of a component: a parameter inside "fx", or a property of the slot ("ENABLE").
struct stMemberKey
{
    // False means the member belongs to the slot object itself, beside "fx".
    bool bInFx = true;
    std::string name;
};

// One shared null returned by reference for every absent member, so callers can hold a const
// reference without a copy.
const Json::Value &nullValue()
{
    static const Json::Value value;
    return value;
}

// Never throws: anything but an object has no members.
const Json::Value &memberOf(const Json::Value &value, const std::string &strName)
{
    if (!value.isObject())
        return nullValue();
    // find looks the key up with an explicit length and does not create the member.
    const Json::Value *pMember = value.find(strName.data(), strName.data() + strName.size());
    return pMember ? *pMember : nullValue();
}

std::vector<std::string> memberNames(const Json::Value &value)
{
    // getMemberNames is only asked for objects; any other type reads as having no members.
    return value.isObject() ? value.getMemberNames() : std::vector<std::string>();
}

bool sameValue(const Json::Value &a, const Json::Value &b)
{
    // isInt holds for signed and unsigned storage alike, so 5 stored either way compares equal
    // here, where operator== also compares the storage type.
    if (a.isInt() && b.isInt())
        return a.asInt() == b.asInt();
    return a == b;
}

// Strings bare, absent as "", everything else as compact JSON.
QString jsonText(const Json::Value &value)
{
    // An absent member shows as an empty text, so an added member reads as "" before.
    if (value.isNull())
        return QString();
    if (value.isString())
        return QString::fromStdString(value.asString());
    // Empty indentation gives one-line JSON for arrays and objects.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return QString::fromStdString(Json::writeString(builder, value));
}

// Turns a parameter value into the display table's text for its model; non-integers show as JSON
// text.
QString valueText(int iEffectType, const QString &strParam, const QString &strModel, const Json::Value &value)
{
    if (!value.isInt())
        return jsonText(value);
    const int iValue = value.asInt();
    // Unknown models (-1) and cabinets have no value tables here, so the plain number is shown.
    if (iEffectType < 0 || iEffectType == EffectCabinet)
        return QString::number(iValue);
    const QString strText = KVParameterDisplay::parameterText(iEffectType, strParam, strModel, iValue);
    // A value beyond the label tables still tells the user something as a number.
    return strText.isEmpty() ? QString::number(iValue) : strText;
}

QString slotText(int iSlot)
{
    // For example "slot 3".
    return QStringLiteral("slot %1").arg(iSlot);
}

// Where a controller link points, in terms both presets share: the entry it names
// (by its pairing), and the rest of the path after the slot number.
struct stLinkTarget
{
    // None means no link (absent or ""); Unresolved means a link that names no entry of the chain,
    // or is not a string.
    enum { None = -1, Unresolved = -2 };
    // Pairing id: the before index, or m_before.size() plus the after index for an unpaired after
    // entry, so the two ranges never overlap.
    int iEntry = None; ///< pairing id of the entry, or None / Unresolved
    QString strRest;   ///< "ENABLE", "fx/TIME"
    QString strText;   ///< the target in the catalogue's words
    const stChainEntry *pEntry = nullptr;
};

// One comparison of two presets; it writes straight into the caller's list and is used once.
class ComparisonRun
{
public:
    ComparisonRun(const KVPedalInfo &catalogue, QList<stPresetDifference> &differences)
        : m_catalogue(catalogue), m_differences(differences)
    {
    }

    void run(const Json::Value &before, const Json::Value &after)
    {
        const QString strFirst = QStringLiteral("first preset");
        const QString strSecond = QStringLiteral("second preset");
        // A side that is not an object gets one Unreadable line and nothing else is compared; two
        // bad sides give two lines.
        if (!before.isObject() || !after.isObject()) {
            if (!before.isObject())
                unreadable(strFirst, QStringLiteral("not a preset object"));
            if (!after.isObject())
                unreadable(strSecond, QStringLiteral("not a preset object"));
            return;
        }
        m_before = readChain(before, strFirst);
        m_after = readChain(after, strSecond);
        // A missing "ctrls" means no controllers; any other non-object is reported but comparison
        // goes on, and memberNames then reads it as empty.
        if (!memberOf(before, "ctrls").isNull() && !memberOf(before, "ctrls").isObject())
            unreadable(strFirst, QStringLiteral("member \"ctrls\""));
        if (!memberOf(after, "ctrls").isNull() && !memberOf(after, "ctrls").isObject())
            unreadable(strSecond, QStringLiteral("member \"ctrls\""));

        // pairEntries must run before compareChain and compareControllers, which read its pairings
        // and moves.
        compareTopLevel(before, after);
        pairEntries();
        compareChain();
        compareControllers(memberOf(before, "ctrls"), memberOf(after, "ctrls"));
    }

private:
    void add(stPresetDifference::Kind kind, int iEffectType, const QString &strComponent, const QString &strItem,
             const QString &strBefore, const QString &strAfter)
    {
        stPresetDifference difference;
        difference.kind = kind;
        difference.effectType = iEffectType;
        difference.component = strComponent;
        difference.item = strItem;
        difference.before = strBefore;
        difference.after = strAfter;
        m_differences.append(difference);
    }

    // The chain in slot order; slots that cannot be read are listed as Unreadable.
    QVector<stChainEntry> readChain(const Json::Value &preset, const QString &strSide)
    {
        QMap<int, stChainEntry> bySlot;
        const Json::Value &fxc = memberOf(preset, "fxc");
        if (!fxc.isNull() && !fxc.isObject())
            unreadable(strSide, QStringLiteral("member \"fxc\""));
        for (const std::string &member : memberNames(fxc)) {
            const QString strMember = QString::fromStdString(member);
            bool bOk = false;
            const int iSlot = strMember.toInt(&bOk);
            const Json::Value &slot = fxc[member];
            const Json::Value &fx = memberOf(slot, "fx");
            const Json::Value &model = memberOf(fx, "name");
            // "01" would name the same slot as "1"; only the unit's own spelling counts.
            if (!bOk || iSlot < 0 || QString::number(iSlot) != strMember || !model.isString()) {
                unreadable(strSide, QStringLiteral("effect slot \"%1\"").arg(strMember));
                continue;
            }
            stChainEntry entry;
            entry.slot = iSlot;
            entry.pSlot = &slot;
            entry.pFx = &fx;
            entry.address = QString::fromStdString(model.asString());
            stAmpPedalData record;
            bool bIsAmp = false;
            // A model missing from the catalogue keeps effectType -1 and an empty paramOrder.
            if (m_catalogue.findEffectByAddress(entry.address, record, bIsAmp)) {
                entry.effectType = record.effectType;
                entry.displayName = record.displayName.isEmpty() ? entry.address : record.displayName;
                entry.family = QString::number(record.effectType);
                for (const stParamData &param : record.params)
                    entry.paramOrder.append(param.address);
            } else {
                entry.displayName = entry.address;
                // The "model " prefix keeps unknown models from matching a catalogued family's
                // decimal text.
                entry.family = QStringLiteral("model ") + entry.address;
            }
            bySlot.insert(iSlot, entry);
        }
        return bySlot.values().toVector();
    }

    void unreadable(const QString &strSide, const QString &strWhat)
    {
        // The side ("first preset" / "second preset") goes into the component field and the bad
        // member into the item.
        add(stPresetDifference::Unreadable, -1, strSide, strWhat, QString(), QString());
    }

    // Name, level and "FACTMODIFY" each give one typed line when they differ; members outside the
    // known list are compared by their JSON text.
    void compareTopLevel(const Json::Value &before, const Json::Value &after)
    {
        const Json::Value &nameBefore = memberOf(before, "name");
        const Json::Value &nameAfter = memberOf(after, "name");
        if (!sameValue(nameBefore, nameAfter))
            add(stPresetDifference::NameChanged, -1, QString(), QString(), jsonText(nameBefore), jsonText(nameAfter));
        const Json::Value &levelBefore = memberOf(before, "PRS LEVL");
        const Json::Value &levelAfter = memberOf(after, "PRS LEVL");
        if (!sameValue(levelBefore, levelAfter))
            add(stPresetDifference::LevelChanged, -1, QString(), QString(), jsonText(levelBefore),
                jsonText(levelAfter));
        const Json::Value &markerBefore = memberOf(before, "FACTMODIFY");
        const Json::Value &markerAfter = memberOf(after, "FACTMODIFY");
        if (!sameValue(markerBefore, markerAfter))
            add(stPresetDifference::MarkerChanged, -1, QString(), QString(), jsonText(markerBefore),
                jsonText(markerAfter));

        // Members this editor does not know still make two presets different.
        const std::vector<std::string> known = {"name", "PRS LEVL", "FACTMODIFY", "fxc", "ctrls"};
        // Union of both sides' member names, kept without duplicates.
        std::vector<std::string> others = memberNames(before);
        for (const std::string &member : memberNames(after)) {
            if (std::find(others.begin(), others.end(), member) == others.end())
                others.push_back(member);
        }
        // Sorted so the lines come in the same order however the two objects order their members.
        std::sort(others.begin(), others.end());
        for (const std::string &member : others) {
            if (std::find(known.begin(), known.end(), member) != known.end())
                continue;
            if (!sameValue(memberOf(before, member), memberOf(after, member)))
                add(stPresetDifference::OtherChanged, -1, QString(), QString::fromStdString(member),
                    jsonText(memberOf(before, member)), jsonText(memberOf(after, member)));
        }
    }

    // Same family and model first, in chain order; then same family in chain order.
    void pairEntries()
    {
        // Two greedy passes, each before entry taking the first free after entry that fits. Pass
        // one needs the same model, pass two only the same family. Example: before [delay A, delay
        // B], after [delay B, delay C]: pass one pairs B with B, pass two pairs A with C, which is
        // shown as a model change.
        m_pairOfBefore = QVector<int>(m_before.size(), -1);
        m_pairOfAfter = QVector<int>(m_after.size(), -1);
        for (bool bSameModel : {true, false}) {
            for (int i = 0; i < m_before.size(); ++i) {
                if (m_pairOfBefore.at(i) >= 0)
                    continue;
                for (int j = 0; j < m_after.size(); ++j) {
                    if (m_pairOfAfter.at(j) >= 0 || m_after.at(j).family != m_before.at(i).family)
                        continue;
                    if (bSameModel && m_after.at(j).address != m_before.at(i).address)
                        continue;
                    m_pairOfBefore[i] = j;
                    m_pairOfAfter[j] = i;
                    break;
                }
            }
        }
        markMoves();
    }

    // Paired entries whose order relative to the others changed: all but a longest run
    // that kept its order, so one pedal taken elsewhere is one move.
    void markMoves()
    {
        // Walks before in chain order; for before [A B C D] and after [B C D A] this gives [3 0 1
        // 2].
        QVector<int> order; // positions in after of the paired entries, in the order of before
        for (int i = 0; i < m_before.size(); ++i) {
            if (m_pairOfBefore.at(i) >= 0)
                order.append(m_pairOfBefore.at(i));
        }
        const int iCount = order.size();
        // length[i] is the longest strictly increasing run ending at i, and previous[i] its prior
        // element: an O(n²) longest increasing subsequence.
        QVector<int> length(iCount, 1);
        QVector<int> previous(iCount, -1);
        int iBest = -1;
        for (int i = 0; i < iCount; ++i) {
            for (int k = 0; k < i; ++k) {
                if (order.at(k) < order.at(i) && length.at(k) + 1 > length.at(i)) {
                    length[i] = length.at(k) + 1;
                    previous[i] = k;
                }
            }
            // Strict > keeps the earliest end among equally long runs. For [3 0 1 2] the lengths
            // are [1 1 2 3], so the run is positions 0, 1, 2 and only A at position 3 counts as
            // moved.
            if (iBest < 0 || length.at(i) > length.at(iBest))
                iBest = i;
        }
        // Every paired after entry starts as moved; unpaired ones are added, not moved, and the
        // run found above is cleared below.
        m_movedAfter = QVector<bool>(m_after.size(), true);
        for (int j = 0; j < m_after.size(); ++j) {
            if (m_pairOfAfter.at(j) < 0)
                m_movedAfter[j] = false;
        }
        // With no pairs iBest stays -1 and nothing is cleared.
        for (int i = iBest; i >= 0; i = previous.at(i))
            m_movedAfter[order.at(i)] = false;
    }

    void compareChain()
    {
        // The limits of successive calls overlap, so this flag keeps a removed entry from being
        // listed twice.
        QVector<bool> removedShown(m_before.size(), false);
        auto showRemovedBefore = [&](int iLimit) {
            for (int i = 0; i < iLimit; ++i) {
                if (m_pairOfBefore.at(i) < 0 && !removedShown.at(i)) {
                    removedShown[i] = true;
                    const stChainEntry &entry = m_before.at(i);
                    add(stPresetDifference::EffectRemoved, entry.effectType, entry.displayName, QString(),
                        slotText(entry.slot), QString());
                }
            }
        };
        // Walks after in chain order. Before a paired entry, every unpaired before entry that
        // stood ahead of its partner is listed as removed. Example: before [X, A], after [A]: X's
        // removal comes first, then A's changes.
        for (int j = 0; j < m_after.size(); ++j) {
            const stChainEntry &entry = m_after.at(j);
            const int iBefore = m_pairOfAfter.at(j);
            if (iBefore < 0) {
                add(stPresetDifference::EffectAdded, entry.effectType, entry.displayName, QString(), QString(),
                    slotText(entry.slot));
                continue;
            }
            showRemovedBefore(iBefore);
            const stChainEntry &old = m_before.at(iBefore);
            compareEntry(old, entry, m_movedAfter.at(j));
        }
        // Removed entries after the last partner are listed at the end.
        showRemovedBefore(m_before.size());
    }

    // The model first, so that the lines after it name the pedal as it is now.
    void compareEntry(const stChainEntry &old, const stChainEntry &entry, bool bMoved)
    {
        const bool bSameModel = old.address == entry.address;
        if (!bSameModel) {
            // The change is labelled with the family's name, or "effect" when the catalogue has
            // none.
            const QString strFamily = KVPedalInfo::familyName(entry.effectType);
            add(stPresetDifference::ModelChanged, entry.effectType,
                strFamily.isEmpty() ? QStringLiteral("effect") : strFamily, QString(), old.displayName,
                entry.displayName);
        }
        if (bMoved)
            add(stPresetDifference::EffectMoved, entry.effectType, entry.displayName, QString(), slotText(old.slot),
                slotText(entry.slot));
        for (const stMemberKey &key : memberKeys(old, entry)) {
            const QString strName = QString::fromStdString(key.name);
            // The amplifier's cabinet is compared once below by cabinet name, not as a raw number.
            if (entry.effectType == EffectAmp && key.bInFx && key.name == "CABINET")
                continue;
            // Parameters of two different models do not compare; the slot's own do.
            if (!bSameModel && key.bInFx)
                continue;
            const Json::Value &valueBefore = memberOf(key.bInFx ? *old.pFx : *old.pSlot, key.name);
            const Json::Value &valueAfter = memberOf(key.bInFx ? *entry.pFx : *entry.pSlot, key.name);
            if (sameValue(valueBefore, valueAfter))
                continue;
            // The label follows the current model, while each value is read through its own side's
            // model tables.
            add(stPresetDifference::ParameterChanged, entry.effectType, entry.displayName,
                KVParameterDisplay::parameterLabel(entry.effectType, strName, entry.address),
                valueText(old.effectType, strName, old.address, valueBefore),
                valueText(entry.effectType, strName, entry.address, valueAfter));
        }
        // Compared as display text, so a missing "CABINET" and -1 count as the same.
        if (entry.effectType == EffectAmp && old.effectType == EffectAmp) {
            const Json::Value &cabinetBefore = memberOf(*old.pFx, "CABINET");
            const Json::Value &cabinetAfter = memberOf(*entry.pFx, "CABINET");
            if (cabinetText(cabinetBefore) != cabinetText(cabinetAfter))
                add(stPresetDifference::CabinetChanged, EffectCabinet, QString(), QString(),
                    cabinetText(cabinetBefore), cabinetText(cabinetAfter));
        }
    }

    // Members of both sides in the catalogue's order, then the rest by name.
    static QVector<stMemberKey> memberKeys(const stChainEntry &old, const stChainEntry &entry)
    {
        // Union of both sides' members: "fx" members without "name", slot members without "fx",
        // each kind/name pair once.
        QVector<stMemberKey> keys;
        auto addKey = [&keys](bool bInFx, const std::string &name) {
            if (bInFx && name == "name")
                return;
            if (!bInFx && name == "fx")
                return;
            for (const stMemberKey &key : keys) {
                if (key.bInFx == bInFx && key.name == name)
                    return;
            }
            keys.append({bInFx, name});
        };
        for (const stChainEntry *pEntry : {&old, &entry}) {
            for (bool bInFx : {true, false}) {
                for (const std::string &name : memberNames(bInFx ? *pEntry->pFx : *pEntry->pSlot))
                    addKey(bInFx, name);
            }
        }
        // The current model's catalogue order is preferred; when both are unknown, every key sorts
        // by name.
        const QStringList &order = entry.paramOrder.isEmpty() ? old.paramOrder : entry.paramOrder;
        // Keys the catalogue lacks sort after all known ones and among themselves by name.
        // Example: order [TIME, FDBK] and keys ENABLE, FDBK, MIX, TIME give TIME, FDBK, ENABLE,
        // MIX.
        std::stable_sort(keys.begin(), keys.end(), [&order](const stMemberKey &a, const stMemberKey &b) {
            int iA = order.indexOf(QString::fromStdString(a.name));
            int iB = order.indexOf(QString::fromStdString(b.name));
            iA = iA < 0 ? order.size() : iA;
            iB = iB < 0 ? order.size() : iB;
            return iA != iB ? iA < iB : a.name < b.name;
        });
        return keys;
    }

    // The unit leaves "CABINET" out when the amplifier has none; -1 says the same.
    QString cabinetText(const Json::Value &value) const
    {
        // Absent and -1 both give "", so they compare equal.
        if (value.isNull() || (value.isInt() && value.asInt() == -1))
            return QString();
        if (!value.isInt())
            return jsonText(value);
        stAmpPedalData cabinet;
        // A cabinet id the catalogue lacks, or one without a display name, shows as its number.
        if (m_catalogue.findCabinetById(value.asInt(), cabinet) && !cabinet.displayName.isEmpty())
            return cabinet.displayName;
        return QString::number(value.asInt());
    }

    stLinkTarget linkTarget(const Json::Value &link, bool bAfter) const
    {
        stLinkTarget target;
        // No link, or an empty one, stays None with an empty text.
        if (link.isNull() || (link.isString() && link.asString().empty()))
            return target;
        target.iEntry = stLinkTarget::Unresolved;
        target.strText = jsonText(link);
        if (!link.isString())
            return target;
        const QString strLink = QString::fromStdString(link.asString());
        const int iSlot = KVDeviceData::slotOfLink(strLink);
        // A string outside "../../fxc/" or without a slot number stays Unresolved and shows as its
        // raw text; so does a slot number that no entry of the chain has.
        if (!strLink.startsWith(QLatin1String("../../fxc/")) || iSlot < 0)
            return target;
        // Each side's link is resolved against its own chain.
        const QVector<stChainEntry> &chain = bAfter ? m_after : m_before;
        for (int i = 0; i < chain.size(); ++i) {
            if (chain.at(i).slot != iSlot)
                continue;
            const stChainEntry &entry = chain.at(i);
            // Entries of before are named by their own index, entries of after by their
            // partner's, so a link that followed its pedal to another slot is the same link.
            const int iPartner = bAfter ? m_pairOfAfter.at(i) : i;
            // Example: before index 2 paired with after index 5; a before link to index 2 and an
            // after link to index 5 both get id 2. An unpaired after entry i gets m_before.size()
            // + i.
            target.iEntry = iPartner >= 0 ? iPartner : m_before.size() + i;
            target.pEntry = &entry;
            // Section 4 onward of "../../fxc/12/fx/TIME" is "fx/TIME".
            target.strRest = strLink.section(QLatin1Char('/'), 4);
            if (target.strRest == QLatin1String("ENABLE"))
                target.strText = entry.displayName;
            else if (target.strRest.startsWith(QLatin1String("fx/")))
                target.strText = QStringLiteral("%1 %2").arg(
                    entry.displayName,
                    KVParameterDisplay::parameterLabel(entry.effectType, target.strRest.mid(3), entry.address));
            else
                target.strText = QStringLiteral("%1 %2").arg(entry.displayName, target.strRest);
            break;
        }
        return target;
    }

    static bool sameTarget(const stLinkTarget &a, const stLinkTarget &b)
    {
        // An Unresolved side matches only another Unresolved one with the same text; two absent
        // links (None, empty rest) match.
        if (a.iEntry == stLinkTarget::Unresolved || b.iEntry == stLinkTarget::Unresolved)
            return a.iEntry == b.iEntry && a.strText == b.strText;
        return a.iEntry == b.iEntry && a.strRest == b.strRest;
    }

    // A range value reads in the linked parameter's own words.
    static QString controllerValueText(const std::string &controller, const std::string &member,
                                       const stLinkTarget &target, const Json::Value &value)
    {
        // Each side is read through its own link target.
        if (!value.isInt())
            return jsonText(value);
        if (controller == "lfo1" && member == "SPEED")
            return KVParameterDisplay::lfoSpeedText(value.asInt());
        if (controller == "lfo1" && member == "WAVEFORM")
            return valueText(EffectMod, QStringLiteral("WAVEFORM"), QString(), value);
        // For example an expression pedal MIN linked to a delay's TIME reads as that parameter's
        // value text, not a bare number.
        if ((member == "MIN" || member == "MAX") && target.pEntry && target.strRest.startsWith(QLatin1String("fx/")))
            return valueText(target.pEntry->effectType, target.strRest.mid(3), target.pEntry->address, value);
        return QString::number(value.asInt());
    }

    void compareControllers(const Json::Value &before, const Json::Value &after)
    {
        // The fixed controllers come first, then controllers found on either side, sorted by name.
        std::vector<std::string> names(std::begin(kControllers), std::end(kControllers));
        std::vector<std::string> extra;
        for (const Json::Value *pSide : {&before, &after}) {
            for (const std::string &name : memberNames(*pSide)) {
                if (std::find(names.begin(), names.end(), name) == names.end() &&
                    std::find(extra.begin(), extra.end(), name) == extra.end())
                    extra.push_back(name);
            }
        }
        std::sort(extra.begin(), extra.end());
        names.insert(names.end(), extra.begin(), extra.end());

        for (size_t i = 0; i < names.size(); ++i) {
            const std::string &name = names.at(i);
            const QString strController =
                i < std::size(kControllerNames) ? QLatin1String(kControllerNames[i]) : QString::fromStdString(name);
            const Json::Value &controllerBefore = memberOf(before, name);
            const Json::Value &controllerAfter = memberOf(after, name);
            // A controller missing on one side reads as unlinked, without values.
            const bool bReadable = (controllerBefore.isNull() || controllerBefore.isObject()) &&
                                   (controllerAfter.isNull() || controllerAfter.isObject());
            if (!bReadable) {
                if (!sameValue(controllerBefore, controllerAfter))
                    add(stPresetDifference::OtherChanged, -1, strController,
                        QStringLiteral("ctrls/") + QString::fromStdString(name), jsonText(controllerBefore),
                        jsonText(controllerAfter));
                continue;
            }
            // Before's link resolves against m_before and after's against m_after, so a link that
            // followed its pedal to another slot compares equal.
            const stLinkTarget targetBefore = linkTarget(memberOf(controllerBefore, "LNK"), false);
            const stLinkTarget targetAfter = linkTarget(memberOf(controllerAfter, "LNK"), true);
            if (!sameTarget(targetBefore, targetAfter))
                add(stPresetDifference::LinkChanged, -1, strController, QString(), targetBefore.strText,
                    targetAfter.strText);

            // "LNK" is left out here because the link was compared above.
            std::vector<std::string> members(std::begin(kControllerValues), std::end(kControllerValues));
            std::vector<std::string> others;
            for (const Json::Value *pSide : {&controllerBefore, &controllerAfter}) {
                for (const std::string &member : memberNames(*pSide)) {
                    if (member != "LNK" && std::find(members.begin(), members.end(), member) == members.end() &&
                        std::find(others.begin(), others.end(), member) == others.end())
                        others.push_back(member);
                }
            }
            std::sort(others.begin(), others.end());
            members.insert(members.end(), others.begin(), others.end());
            for (const std::string &member : members) {
                const Json::Value &valueBefore = memberOf(controllerBefore, member);
                const Json::Value &valueAfter = memberOf(controllerAfter, member);
                // Absent on both sides is equal; absent on one side gives an empty text for that
                // side.
                if (sameValue(valueBefore, valueAfter))
                    continue;
                add(stPresetDifference::ControllerChanged, -1, strController, QString::fromStdString(member),
                    controllerValueText(name, member, targetBefore, valueBefore),
                    controllerValueText(name, member, targetAfter, valueAfter));
            }
        }
    }

    const KVPedalInfo &m_catalogue;
    QList<stPresetDifference> &m_differences;
    QVector<stChainEntry> m_before;
    QVector<stChainEntry> m_after;
    QVector<int> m_pairOfBefore; ///< index in m_after, or -1
    QVector<int> m_pairOfAfter;  ///< index in m_before, or -1
    QVector<bool> m_movedAfter;  ///< by index in m_after
};

} // namespace

KVPresetComparison::KVPresetComparison(const KVPedalInfo *pCatalogue)
    : m_pCatalogue(pCatalogue ? pCatalogue : KVPedalInfo::instance())
{
}

QList<stPresetDifference> KVPresetComparison::compare(const Json::Value &before, const Json::Value &after) const
{
    QList<stPresetDifference> differences;
    // A fresh run per call, so compare keeps no state between calls.
    ComparisonRun(*m_pCatalogue, differences).run(before, after);
    return differences;
}

QStringList KVPresetComparison::lines(const QList<stPresetDifference> &differences)
{
    QStringList texts;
    // One text line per difference, in list order.
    for (const stPresetDifference &difference : differences)
        texts.append(difference.text());
    return texts;
}
