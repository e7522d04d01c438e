/*
 * Generates the two preset banks as JSON from the effect catalogue, using a small seeded generator
 * so the output is repeatable. presetNames draws a list of unique names for each bank from word
 * tables and puts a few fixed names at set indexes. preset looks up the name by its index, derives
 * a per-preset seed and calls buildPreset; when canBuild fails, it returns a bare normalized
 * preset instead. buildPreset picks families and models and varies their parameters, then wires
 * the foot switches and pedals to the slots and parameters it has just placed. Each value comes
 * from one generator stream, so adding, removing or reordering random calls changes every preset.
 */
#include "simpresetfactory.h"

#include "simcatalogue.h"
#include "simpreseteditor.h"

#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

// Fixed seeds, one per bank; changing either one changes every name and preset in that bank.
const quint64 kFactorySeed = 0x4b56373430465459ULL;
const quint64 kUserSeed = 0x4b56373430555352ULL;

// splitmix64: tiny, and the same sequence on every platform and standard library.
class SimRandom
{
public:
    explicit SimRandom(quint64 uSeed) : m_uState(uSeed) {}

    quint64 next()
    {
        quint64 z = (m_uState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Modulo of the 64-bit draw; a bound of 1 or less gives 0 without consuming a draw, which also
    // shifts all later values.
    int below(int iBound) { return iBound <= 1 ? 0 : int(next() % quint64(iBound)); }
    // Inclusive on both ends: between(3, 9) is 3 + below(7), so it gives 3 to 9.
    int between(int iLow, int iHigh) { return iLow + below(iHigh - iLow + 1); }
    // True for draws 0 to iPercent-1 out of 0 to 99, so chance(30) holds about 30% of the time.
    bool chance(int iPercent) { return below(100) < iPercent; }

    template<typename T>
    void shuffle(QVector<T> &items)
    {
        // Fisher–Yates: each position from the end swaps with a random index at or below it.
        for (int i = items.size() - 1; i > 0; --i)
            std::swap(items[i], items[below(i + 1)]);
    }

private:
    quint64 m_uState;
};

// Names that exercise quoting, the backup separator and the 30-character limit.
struct stAwkwardName
{
    int iIndex;
    const char *pszName;
};
// Each index is reserved for its fixed name; the same names go into the used set, so no generated
// name can repeat them.
const stAwkwardName kFactoryAwkwardNames[] = {{2, "Rock'n Roll"}, {5, "Lead ##2"},
                                        {98, "Glass Harmonica Feedback Loop9"}};
const stAwkwardName kUserAwkwardNames[] = {{1, "Lead ##2"}, {4, "Rock'n Roll"},
                                     {7, "Midnight Cathedral Swell Pad 3"}};

const char *const kAdjectives[] = {"Warm",   "Crystal", "Dusty",  "Molten", "Velvet", "Broken",
                                   "Electric", "Silver", "Heavy", "Bright", "Dark",  "Liquid",
                                   "Frozen", "Golden",  "Twin",   "Wide",   "Deep",   "Vintage",
                                   "Modern", "Smooth",  "Glassy", "Hollow", "Jangly", "Wild"};
const char *const kNouns[] = {"Clean", "Crunch", "Lead",  "Rhythm", "Echo",  "Swell",  "Drive",
                              "Tremolo", "Chorus", "Room", "Hall",  "Fuzz",  "Blues",  "Funk",
                              "Surf",  "Shimmer", "Stack", "Solo",  "Chime", "Twang",  "Grit",
                              "Haze",  "Sky",     "Pulse"};
const char *const kUserPrefixes[] = {"Gig",   "Studio", "Practice", "Verse", "Bridge",
                                     "Intro", "Outro",  "Jam",      "Demo",  "Set"};

// A parameter a controller may drive: its chain slot, parameter name and maximum value.
struct stLinkTarget
{
    int iSlot;
    QString strParam;
    int iMaximum;
};

// A negative maximum keeps the default. A maximum of 5 or less is drawn uniformly from 0 to max.
// Otherwise the default, or max/2 when the default is out of range, is moved by up to max/4+1
// either way and clamped. For example, max 100 and default 40 give a spread of 26, so the result
// is 14 to 66.
int varied(SimRandom &random, int iDefault, int iMaximum)
{
    if (iMaximum < 0)
        return iDefault;
    if (iMaximum <= 5)
        return random.between(0, iMaximum);
    const int iBase = iDefault >= 0 && iDefault <= iMaximum ? iDefault : iMaximum / 2;
    const int iSpread = iMaximum / 4 + 1;
    return qBound(0, iBase + random.between(-iSpread, iSpread), iMaximum);
}

// An empty parameter links the slot's ENABLE switch; otherwise it links that parameter under the
// slot's fx.
QString link(int iSlot, const QString &strParam)
{
    return strParam.isEmpty() ? QStringLiteral("../../fxc/%1/ENABLE").arg(iSlot)
                              : QStringLiteral("../../fxc/%1/fx/%2").arg(iSlot).arg(strParam);
}

// A null target gives an unlinked controller with an empty LNK and MIN and MAX both 0.
Json::Value rangedController(SimRandom &random, const stLinkTarget *pTarget)
{
    Json::Value controller(Json::objectValue);
    controller["LNK"] = pTarget ? link(pTarget->iSlot, pTarget->strParam).toStdString() : std::string();
    int iMin = 0;
    int iMax = 0;
    if (pTarget) {
        // MIN comes from the lower third; MAX is at least two thirds and never below MIN. For a
        // maximum of 90, MIN is 0 to 30 and MAX is max(MIN, 60) to 90.
        iMin = random.between(0, pTarget->iMaximum / 3);
        iMax = random.between(qMax(iMin, pTarget->iMaximum * 2 / 3), pTarget->iMaximum);
    }
    controller["MIN"] = iMin;
    controller["MAX"] = iMax;
    return controller;
}

Json::Value switchController(int iSlot)
{
    Json::Value controller(Json::objectValue);
    controller["LNK"] = iSlot < 0 ? std::string() : link(iSlot, QString()).toStdString();
    return controller;
}

} // namespace

bool SimPresetFactory::canBuild()
{
    int iEffectFamilies = 0;
    for (int iFamily : SimCatalogue::chainFamilies()) {
        if (iFamily != EffectAmp && !SimCatalogue::family(iFamily).isEmpty())
            ++iEffectFamilies;
    }
    // Three non-amp families are needed because buildPreset takes 3 to 9 of them and links three
    // foot switches to distinct slots.
    return iEffectFamilies >= 3 && !SimCatalogue::family(EffectAmp).isEmpty()
           && !SimCatalogue::cabinetIds().isEmpty();
}

QStringList SimPresetFactory::presetNames(bool bFactory)
{
    QStringList names;
    QSet<QString> used;
    for (const stAwkwardName &awkward : bFactory ? kFactoryAwkwardNames : kUserAwkwardNames)
        used.insert(QString::fromLatin1(awkward.pszName));
    SimRandom random(bFactory ? kFactorySeed : kUserSeed);
    const int iAdjectives = int(sizeof(kAdjectives) / sizeof(*kAdjectives));
    const int iNouns = int(sizeof(kNouns) / sizeof(*kNouns));
    const int iPrefixes = int(sizeof(kUserPrefixes) / sizeof(*kUserPrefixes));
    for (int iIndex = 0; iIndex < kBankSize; ++iIndex) {
        QString strName;
        for (const stAwkwardName &awkward : bFactory ? kFactoryAwkwardNames : kUserAwkwardNames) {
            if (awkward.iIndex == iIndex)
                strName = QString::fromLatin1(awkward.pszName);
        }
        // This redraws until a candidate is unused. The factory bank has 24 × 24 = 576
        // combinations and the user bank 10 × 24 × 9, both more than the 99 names needed.
        while (strName.isEmpty()) {
            const QString strCandidate =
                bFactory ? QStringLiteral("%1 %2").arg(QLatin1String(kAdjectives[random.below(iAdjectives)]),
                                                     QLatin1String(kNouns[random.below(iNouns)]))
                         : QStringLiteral("%1 %2 %3")
                               .arg(QLatin1String(kUserPrefixes[random.below(iPrefixes)]),
                                    QLatin1String(kNouns[random.below(iNouns)]))
                               .arg(random.between(1, 9));
            if (!used.contains(strCandidate))
                strName = strCandidate;
        }
        // Added to the set so later indexes cannot repeat this name.
        used.insert(strName);
        names.append(strName);
    }
    return names;
}

Json::Value SimPresetFactory::preset(bool bFactory, int iIndex)
{
    // QStringList::value gives an empty name for an index outside 0 to 98.
    const QStringList names = presetNames(bFactory);
    if (!canBuild()) {
        Json::Value preset(Json::objectValue);
        preset["name"] = names.value(iIndex).toStdString();
        QString strError;
        SimPresetEditor::normalizePreset(Json::Value(preset), preset, strError);
        return preset;
    }
    // Each index gets its own seed, so a preset does not depend on the ones built before it.
    const quint64 uSeed = (bFactory ? kFactorySeed : kUserSeed) + quint64(iIndex + 1) * 0x100000001b3ULL;
    // User presets start as edited copies of the factory sound set.
    const int iFactModify = bFactory ? 0 : (iIndex % 3 == 0 ? 1 : 0);
    return buildPreset(names.value(iIndex), uSeed, iFactModify);
}

Json::Value SimPresetFactory::buildPreset(const QString &strName, quint64 uSeed, int iFactModify)
{
    SimRandom random(uSeed);

    // Which effect families, then in signal order with the amplifier among them.
    QVector<int> available;
    for (int iFamily : SimCatalogue::chainFamilies()) {
        if (iFamily != EffectAmp && !SimCatalogue::family(iFamily).isEmpty())
            available.append(iFamily);
    }
    random.shuffle(available);
    // Keeps the first 3 to 9 shuffled families, or all of them if fewer are available.
    available.resize(qMin<int>(available.size(), random.between(3, 9)));
    QVector<int> chain;
    // This pass restores catalogue order, so the amplifier stays where chainFamilies puts it among
    // the chosen effects.
    for (int iFamily : SimCatalogue::chainFamilies()) {
        if (iFamily == EffectAmp || available.contains(iFamily))
            chain.append(iFamily);
    }
    // Now and then the modulation goes after the delay, as players do.
    const int iMod = chain.indexOf(EffectMod);
    // Swaps only when modulation directly precedes delay.
    if (iMod >= 0 && iMod + 1 < chain.size() && chain.at(iMod + 1) == EffectDelay && random.chance(30))
        std::swap(chain[iMod], chain[iMod + 1]);

    Json::Value preset(Json::objectValue);
    preset["name"] = strName.toStdString();
    preset["PRS LEVL"] = random.between(50, 90);
    preset["FACTMODIFY"] = iFactModify;
    Json::Value &fxc = preset["fxc"] = Json::Value(Json::objectValue);

    const QList<int> cabinets = SimCatalogue::cabinetIds();
    QVector<stLinkTarget> targets;
    int iWahSlot = -1;
    for (int iSlot = 0; iSlot < chain.size(); ++iSlot) {
        const QList<QSharedPointer<stAmpPedalData>> models = SimCatalogue::family(chain.at(iSlot));
        // canBuild ensures that each family reaching this point has at least one model, so the
        // index is in range.
        const stAmpPedalData &model = *models.at(random.below(models.size()));
        Json::Value component = SimCatalogue::defaultComponent(model);
        Json::Value &fx = component["fx"];
        for (const std::string &member : fx.getMemberNames()) {
            const QString strParam = QString::fromStdString(member);
            if (member == "name")
                continue;
            const int iMaximum = SimCatalogue::maximum(model, strParam);
            // The amplifier's cabinet is not varied as a number; it gets a random catalogue
            // cabinet id, and only when the default already names a cabinet.
            if (model.effectType == EffectAmp && strParam == QLatin1String("CABINET")) {
                if (SimCatalogue::isCabinet(fx[member].asInt()))
                    fx[member] = cabinets.at(random.below(cabinets.size()));
                continue;
            }
            fx[member] = varied(random, fx[member].asInt(), iMaximum);
            // Parameters with a range of at least 1 that the catalogue marks linkable become
            // candidate controller targets.
            if (iMaximum >= 1 && SimCatalogue::isLinkable(model.effectType, strParam))
                targets.append({iSlot, strParam, iMaximum});
        }
        component["ENABLE"] = random.chance(85) ? 1 : 0;
        if (model.effectType == EffectWah)
            iWahSlot = iSlot;
        // Components are keyed by their slot index as a string, matching the slot numbers in
        // link().
        fxc[std::to_string(iSlot)] = component;
    }

    Json::Value &ctrls = preset["ctrls"] = Json::Value(Json::objectValue);
    QVector<int> switchSlots;
    for (int iSlot = 0; iSlot < chain.size(); ++iSlot)
        switchSlots.append(iSlot);
    // The three foot switches take the first three entries of a shuffle, so linked switches never
    // share a slot; at() relies on the chain having at least three slots.
    random.shuffle(switchSlots);
    const char *const footSwitches[] = {"ctrlA", "ctrlB", "ctrlC"};
    for (int i = 0; i < 3; ++i)
        ctrls[footSwitches[i]] = switchController(random.chance(70) ? switchSlots.at(i) : -1);
    // The alternate-pedal switch toggles the wah's ENABLE, or stays unlinked when there is no wah.
    ctrls["ctrlVSw"] = switchController(iWahSlot);

    // The wah rides the alternate pedal range; the expression pedal takes something else.
    const stLinkTarget *pWahPedal = nullptr;
    QVector<const stLinkTarget *> others;
    // targets is not changed after this point, so the pointers into it stay valid to the end of
    // the function.
    for (const stLinkTarget &target : targets) {
        if (target.iSlot == iWahSlot && target.strParam == QLatin1String("PEDAL"))
            pWahPedal = &target;
        else
            others.append(&target);
    }
    ctrls["altTreadle"] = rangedController(random, pWahPedal);
    const stLinkTarget *pTreadle = !others.isEmpty() && random.chance(75) ? others.at(random.below(others.size()))
                                                                        : nullptr;
    ctrls["treadle"] = rangedController(random, pTreadle);
    // Picked independently of the treadle, so the LFO may drive the same parameter.
    const stLinkTarget *pLfo = !others.isEmpty() && random.chance(50) ? others.at(random.below(others.size()))
                                                                    : nullptr;
    Json::Value lfo = rangedController(random, pLfo);
    // SPEED and WAVEFORM stay 0 when the LFO is unlinked.
    lfo["SPEED"] = pLfo ? random.between(0, 185) : 0;
    lfo["WAVEFORM"] = pLfo ? random.between(0, 2) : 0;
    ctrls["lfo1"] = lfo;
    return preset;
}
