/*
 * Holds the update and audio preferences in one lazily made, mutex-guarded object backed by
 * QSettings. load fills the fields from stored settings and save writes them back. reset changes
 * memory only, so a save must follow to keep the change. configuredValue reads a single setting
 * straight from storage and lets an environment variable override it. Each accessor takes the
 * mutex, so threads can read and write values while another thread saves.
 */
#include "kvpreferences.h"

#include <QMutexLocker>
#include <QSettings>

namespace {

// The settings scope shared by configuredValue, load and save; all three must use the same names
// to see the same values.
const char Organisation[] = "Vantric";
const char Application[] = "KV 740";
const char Group[] = "Settings";

} // namespace

KVPreferences *KVPreferences::instance()
{
    // Made and loaded on the first call only. C++ runs this initialiser once even when threads
    // race, and the object is never deleted.
    static KVPreferences *s_pInstance = [] {
        auto *pPreferences = new KVPreferences();
        pPreferences->load();
        return pPreferences;
    }();
    return s_pInstance;
}

KVPreferences::KVPreferences() = default;

QString KVPreferences::configuredValue(const char *pEnvironmentName, const QString &strKey, const QString &strDefault)
{
    const QString strFromEnvironment = qEnvironmentVariable(pEnvironmentName);
    // An environment variable set to an empty string counts as unset. The stored value is read
    // afresh on each call, not taken from the loaded fields, so a save made in between is seen.
    if (!strFromEnvironment.isEmpty())
        return strFromEnvironment;
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    settings.beginGroup(QString::fromLatin1(Group));
    return settings.value(strKey, strDefault).toString();
}

void KVPreferences::load()
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    settings.beginGroup(QString::fromLatin1(Group));
    QMutexLocker lock(&m_mutex);
    // Missing keys fall back to language 0, every flag false and invalid dates, the same values
    // reset uses.
    m_iLanguage = settings.value(QStringLiteral("Language"), 0).toInt();
    m_bManualUpdate = settings.value(QStringLiteral("ManualUpdate"), false).toBool();
    m_bMonthlyUpdate = settings.value(QStringLiteral("MonthlyUpdate"), false).toBool();
    m_bAppManualUpdate = settings.value(QStringLiteral("AppManualUpdate"), false).toBool();
    m_bAppMonthlyUpdate = settings.value(QStringLiteral("AppMonthlyUpdate"), false).toBool();
    m_lastCheckedDate = settings.value(QStringLiteral("LastCheckedDate"), QDateTime()).toDateTime();
    m_appLastCheckedDate = settings.value(QStringLiteral("AppLastCheckedDate"), QDateTime()).toDateTime();
}

void KVPreferences::save()
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    settings.beginGroup(QString::fromLatin1(Group));
    {
        // The lock covers only copying the fields and is released before sync writes them to
        // storage.
        QMutexLocker lock(&m_mutex);
        settings.setValue(QStringLiteral("Language"), m_iLanguage);
        settings.setValue(QStringLiteral("ManualUpdate"), m_bManualUpdate);
        settings.setValue(QStringLiteral("MonthlyUpdate"), m_bMonthlyUpdate);
        settings.setValue(QStringLiteral("AppManualUpdate"), m_bAppManualUpdate);
        settings.setValue(QStringLiteral("AppMonthlyUpdate"), m_bAppMonthlyUpdate);
        settings.setValue(QStringLiteral("LastCheckedDate"), m_lastCheckedDate);
        settings.setValue(QStringLiteral("AppLastCheckedDate"), m_appLastCheckedDate);
    }
    settings.endGroup();
    settings.sync();
}

void KVPreferences::reset()
{
    QMutexLocker lock(&m_mutex);
    m_iLanguage = 0;
    m_bManualUpdate = false;
    m_bMonthlyUpdate = false;
    m_bAppManualUpdate = false;
    m_bAppMonthlyUpdate = false;
    m_lastCheckedDate = QDateTime();
    m_appLastCheckedDate = QDateTime();
    // Here only reset touches the USB record level and playback mix; load and save neither read
    // nor write them.
    m_iUsbRecordLevel = DefaultUsbRecordLevel;
    m_iUsbPlaybackMix = DefaultUsbPlaybackMix;
}

// Generates a locked getter and setter for a field passed by value. The date accessors are written
// out by hand because their setters take a const reference.
#define KV_PREFERENCE(Type, getter, setter, field) \
    Type KVPreferences::getter() const             \
    {                                              \
        QMutexLocker lock(&m_mutex);               \
        return field;                              \
    }                                              \
    void KVPreferences::setter(Type value)         \
    {                                              \
        QMutexLocker lock(&m_mutex);               \
        field = value;                             \
    }

KV_PREFERENCE(int, language, setLanguage, m_iLanguage)
KV_PREFERENCE(bool, manualUpdate, setManualUpdate, m_bManualUpdate)
KV_PREFERENCE(bool, monthlyUpdate, setMonthlyUpdate, m_bMonthlyUpdate)
KV_PREFERENCE(bool, appManualUpdate, setAppManualUpdate, m_bAppManualUpdate)
KV_PREFERENCE(bool, appMonthlyUpdate, setAppMonthlyUpdate, m_bAppMonthlyUpdate)
KV_PREFERENCE(int, usbRecordLevel, setUsbRecordLevel, m_iUsbRecordLevel)
KV_PREFERENCE(int, usbPlaybackMix, setUsbPlaybackMix, m_iUsbPlaybackMix)

#undef KV_PREFERENCE

QDateTime KVPreferences::lastCheckedDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastCheckedDate;
}

void KVPreferences::setLastCheckedDate(const QDateTime &dateTime)
{
    QMutexLocker lock(&m_mutex);
    m_lastCheckedDate = dateTime;
}

QDateTime KVPreferences::appLastCheckedDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_appLastCheckedDate;
}

void KVPreferences::setAppLastCheckedDate(const QDateTime &dateTime)
{
    QMutexLocker lock(&m_mutex);
    m_appLastCheckedDate = dateTime;
}
