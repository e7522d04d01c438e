#ifndef KVSQLTABLEMODEL_H
#define KVSQLTABLEMODEL_H

#include <QSqlTableModel>

// The presets table as a model for the library views. Factory rows and the location
// label (Assign) are never editable, whatever view shows the model: the flags say so
// and setData refuses them too. Edits are kept until a submit.
class KVSqlTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit KVSqlTableModel(QObject *parent = nullptr, const QSqlDatabase &db = QSqlDatabase());

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int iRole = Qt::EditRole) override;

    /// Selects the rows of one kind (1 user, 3 factory); false, logged, when the select fails.
    bool selectType(int iType);

signals:
    /// A cell of the row with this id was given a new text through the edit role: the
    /// view that owns the model takes note.
    void cellEdited(int iRowId, int iColumn);
};

#endif // KVSQLTABLEMODEL_H
