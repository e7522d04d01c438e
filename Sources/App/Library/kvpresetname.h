#ifndef KVPRESETNAME_H
#define KVPRESETNAME_H

#include <QString>

// The rule every preset name passes before it is sent to the unit: what the editor's
// name fields accept, and what a name from a file or the command line must meet.
class KVPresetName
{
public:
    static constexpr int kMaxLength = 30;

    /// True when strName holds no backslash, no control character and at most
    /// iMaxLength characters. On false, pstrReason gets a sentence for the user.
    static bool isValid(const QString &strName, int iMaxLength = kMaxLength, QString *pstrReason = nullptr);

    /// The same rule as a regular expression matched against the whole text, for a
    /// QRegularExpressionValidator on a name field.
    static QString pattern(int iMaxLength = kMaxLength);

    /// The library search of the editor and of "kv740ctl list --match": strText is part of
    /// strName, ignoring case; every character is plain text (quotes, "%", "_", "##").
    /// An empty text matches every name.
    static bool matches(const QString &strName, const QString &strText);
};

#endif // KVPRESETNAME_H
