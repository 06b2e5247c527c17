// List models the UI renders row by row. A replacement keeps the rows that stay (updated in place)
// and inserts, moves or removes the rest, so delegates keep their state across a refresh.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "app-window/window_types.h"

class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)
  public:
    enum Role { Name = Qt::UserRole + 1, SecurityProtocol, Id, Depth, IsExpanded, IsFolder };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<ServerNode>& rows() const { return rows_; }
    void replace(std::vector<ServerNode> rows);
    // Row at `index` as a JS object (tests and delegates that need a whole row).
    Q_INVOKABLE QVariantMap get(int index) const;

  signals:
    void count_changed();

  private:
    std::vector<ServerNode> rows_;
};

class TabListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)
  public:
    enum Role { Title = Qt::UserRole + 1, Id };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<ConnectionTab>& rows() const { return rows_; }
    void replace(std::vector<ConnectionTab> rows);
    Q_INVOKABLE QVariantMap get(int index) const;

  signals:
    void count_changed();

  private:
    std::vector<ConnectionTab> rows_;
};
