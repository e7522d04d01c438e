#include "kvsqltablemodel.h"

#include "kvdatabasemanager.h"
#include "kvtrace.h"

#include <QMetaMethod>
#include <QSqlError>
#include <QSqlRecord>

KVSqlTableModel::KVSqlTableModel(QObject *parent, const QSqlDatabase &db) : QSqlTableModel(parent, db)
{
    setTable(QStringLiteral("presets"));
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

Qt::ItemFlags KVSqlTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QSqlTableModel::flags(index);
    if (!index.isValid())
        return flags;
    flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const int iTypeColumn = fieldIndex(QStringLiteral("type"));
    const bool bFactory = iTypeColumn >= 0
                          && QSqlTableModel::data(this->index(index.row(), iTypeColumn)).toInt() == PresetTypeFactory;
    if (bFactory || index.column() == fieldIndex(QStringLiteral("Assign")))
        flags &= ~Qt::ItemIsEditable;
    return flags;
}

bool KVSqlTableModel::setData(const QModelIndex &index, const QVariant &value, int iRole)
{
    if (iRole != Qt::EditRole)
        return QSqlTableModel::setData(index, value, iRole);
    // The flags alone only stop delegates; a view or caller writing through the model
    // directly is refused here as well.
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    if (value.toString() != QSqlTableModel::data(index, Qt::EditRole).toString()) {
        if (isSignalConnected(QMetaMethod::fromSignal(&KVSqlTableModel::cellEdited))) {
            const int iRowId = QSqlTableModel::data(this->index(index.row(), fieldIndex(QStringLiteral("id")))).toInt();
            emit cellEdited(iRowId, index.column());
        } else {
            KV_LOG_WARNING("Found null pointer");
        }
    }
    return QSqlTableModel::setData(index, value, iRole);
}

bool KVSqlTableModel::selectType(int iType)
{
    // The table may have been created after the model: read its columns again then.
    if (fieldIndex(QStringLiteral("type")) < 0)
        setTable(QStringLiteral("presets"));
    setFilter(QStringLiteral("type=%1").arg(iType));
    setSort(fieldIndex(QStringLiteral("presetindex")), Qt::AscendingOrder);
    if (!select()) {
        KV_LOG_WARNING("\\nSql error: %s", qPrintable(lastError().text()));
        return false;
    }
    // The SQLite driver reports no size: fetch every row so rowCount() is the whole kind.
    while (canFetchMore())
        fetchMore();
    return true;
}
