// List models the UI renders row by row. A replacement keeps the rows that stay (updated in place)
// and inserts, moves or removes the rest, so delegates keep their state across a refresh; a change too
// large to spell out row by row (a search result in another order than the tree) rewrites the rows
// where they stand.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "window/window_types.h"

// What both models share: the row count for QML, whole rows for QML, and the change notifications
// that a replacement sends around each step.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)
  public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    // Row at `index` as a JS object (tests and delegates that need a whole row).
    Q_INVOKABLE QVariantMap get(int index) const;

    template <class F> void remove_rows(int first, int last, F&& apply) {
        beginRemoveRows({}, first, last);
        apply();
        endRemoveRows();
    }
    template <class F> void insert_rows(int first, int last, F&& apply) {
        beginInsertRows({}, first, last);
        apply();
        endInsertRows();
    }
    template <class F> void move_rows(int first, int last, int to, F&& apply) {
        beginMoveRows({}, first, last, {}, to);
        apply();
        endMoveRows();
    }
    void rows_changed(int first, int last) { emit dataChanged(index(first), index(last)); }

  signals:
    void count_changed();
};

class ServerListModel : public RowListModel {
    Q_OBJECT
    // The deepest row of each kind whose fixed cells differ: folders, and connections by protocol text
    // (objects with depth, is_folder and security_protocol). The widest row's minimum width is one of
    // theirs, so the sidebar sizes its list from these few rows without a delegate for every row.
    Q_PROPERTY(QVariantList deepest_rows READ deepest_rows NOTIFY deepest_rows_changed)
  public:
    enum Role { Name = Qt::UserRole + 1, SecurityProtocol, Id, Depth, IsExpanded, IsFolder };

    using RowListModel::RowListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ServerNode>& rows() const { return rows_; }
    void replace(std::vector<ServerNode> rows);
    const QVariantList& deepest_rows() const { return deepest_rows_; }

  signals:
    void deepest_rows_changed();

  private:
    std::vector<ServerNode> rows_;
    QVariantList deepest_rows_;
};

class TabListModel : public RowListModel {
    Q_OBJECT
    // Every tab's session as objects with id, server_id, state and end_reason, in strip order: what the
    // session view and the inspector look a tab or a connection up in. Notified whenever one changes.
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessions_changed)
  public:
    enum Role { Title = Qt::UserRole + 1, Id, ServerId, State, EndReason };

    using RowListModel::RowListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ConnectionTab>& rows() const { return rows_; }
    void replace(std::vector<ConnectionTab> rows);
    const QVariantList& sessions() const { return sessions_; }

  signals:
    void sessions_changed();

  private:
    std::vector<ConnectionTab> rows_;
    QVariantList sessions_;
};
