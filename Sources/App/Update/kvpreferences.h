#ifndef KVPREFERENCES_H
#define KVPREFERENCES_H

#include <QDateTime>
#include <QMutex>
#include <QString>

// The stored preferences: language, the update schedule of firmware and
// application, and the dates of the last checks. One process-wide instance,
// loaded on first use; QSettings "Vantric" / "KV 740", group "Settings".
class KVPreferences
{
public:
    static constexpr int DefaultUsbRecordLevel = 12;
    static constexpr int DefaultUsbPlaybackMix = 50;

    static KVPreferences *instance();

    /// The environment variable when set, else the stored setting strKey, else
    /// strDefault: how every outside address or key of the updater is chosen.
    static QString configuredValue(const char *pEnvironmentName, const QString &strKey, const QString &strDefault);

    void load();
    void save();
    void reset(); ///< defaults in memory only; save() stores them

    int language() const;
    void setLanguage(int iLanguage);
    bool manualUpdate() const;
    void setManualUpdate(bool bManual);
    bool monthlyUpdate() const;
    void setMonthlyUpdate(bool bMonthly);
    bool appManualUpdate() const;
    void setAppManualUpdate(bool bManual);
    bool appMonthlyUpdate() const;
    void setAppMonthlyUpdate(bool bMonthly);
    QDateTime lastCheckedDate() const;
    void setLastCheckedDate(const QDateTime &dateTime);
    QDateTime appLastCheckedDate() const;
    void setAppLastCheckedDate(const QDateTime &dateTime);
    int usbRecordLevel() const;
    void setUsbRecordLevel(int iLevel);
    int usbPlaybackMix() const;
    void setUsbPlaybackMix(int iMix);

private:
    KVPreferences();

    mutable QMutex m_mutex; ///< guards every field below
    int m_iLanguage = 0;
    bool m_bManualUpdate = false;
    bool m_bMonthlyUpdate = false;
    bool m_bAppManualUpdate = false;
    bool m_bAppMonthlyUpdate = false;
    QDateTime m_lastCheckedDate;
    QDateTime m_appLastCheckedDate;
    int m_iUsbRecordLevel = DefaultUsbRecordLevel;
    int m_iUsbPlaybackMix = DefaultUsbPlaybackMix;
};

#endif // KVPREFERENCES_H
