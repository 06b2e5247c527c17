#include "app-window/list_models.h"

#include <unordered_set>

namespace {

// Turns `current` into `next` through the model's own change notifications, matching rows by id.
template <class Row> void replace_rows(QAbstractListModel& model, std::vector<Row>& current, std::vector<Row> next,
                                       auto&& begin_remove, auto&& end_remove, auto&& begin_insert,
                                       auto&& end_insert, auto&& begin_move, auto&& end_move, auto&& changed) {
    std::unordered_set<int> next_ids;
    next_ids.reserve(next.size());
    for (const auto& row : next)
        next_ids.insert(row.id);

    // Remove what goes away, one notification per contiguous run.
    for (int i = static_cast<int>(current.size()) - 1; i >= 0;) {
        if (next_ids.count(current[i].id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !next_ids.count(current[first - 1].id))
            --first;
        begin_remove(first, i);
        current.erase(current.begin() + first, current.begin() + i + 1);
        end_remove();
        i = first - 1;
    }

    std::unordered_set<int> current_ids;
    current_ids.reserve(current.size());
    for (const auto& row : current)
        current_ids.insert(row.id);

    for (size_t i = 0; i < next.size(); ++i) {
        if (i < current.size() && current[i].id == next[i].id) {
            if (!(current[i] == next[i])) {
                current[i] = next[i];
                changed(static_cast<int>(i));
            }
            continue;
        }
        if (!current_ids.count(next[i].id)) {
            // A run of new rows goes in with one notification.
            size_t end = i;
            while (end < next.size() && !current_ids.count(next[end].id))
                ++end;
            begin_insert(static_cast<int>(i), static_cast<int>(end - 1));
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(i), next.begin() + static_cast<std::ptrdiff_t>(i),
                           next.begin() + static_cast<std::ptrdiff_t>(end));
            end_insert();
            i = end - 1;
            continue;
        }
        size_t j = i + 1;
        while (j < current.size() && current[j].id != next[i].id)
            ++j;
        begin_move(static_cast<int>(j), static_cast<int>(i));
        Row moved = std::move(current[j]);
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(j));
        current.insert(current.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
        end_move();
        if (!(current[i] == next[i])) {
            current[i] = next[i];
            changed(static_cast<int>(i));
        }
    }
    (void)model;
}

} // namespace

#define NORVAK_REPLACE_ROWS(rows_, next)                                                                        \
    do {                                                                                                       \
        const int before = static_cast<int>(rows_.size());                                                     \
        replace_rows(                                                                                          \
            *this, rows_, std::move(next), [this](int a, int b) { beginRemoveRows({}, a, b); },               \
            [this] { endRemoveRows(); }, [this](int a, int b) { beginInsertRows({}, a, b); },                  \
            [this] { endInsertRows(); }, [this](int from, int to) { beginMoveRows({}, from, from, {}, to); }, \
            [this] { endMoveRows(); },                                                                        \
            [this](int r) { emit dataChanged(index(r), index(r)); });                                          \
        if (before != static_cast<int>(rows_.size()))                                                          \
            emit count_changed();                                                                              \
    } while (0)

int ServerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const ServerNode& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Name:
        return QString::fromStdString(row.name);
    case SecurityProtocol:
        return QString::fromStdString(row.security_protocol);
    case Id:
        return row.id;
    case Depth:
        return row.depth;
    case IsExpanded:
        return row.is_expanded;
    case IsFolder:
        return row.is_folder;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
    return {{Name, "name"},   {SecurityProtocol, "security_protocol"}, {Id, "id"}, {Depth, "depth"},
            {IsExpanded, "is_expanded"}, {IsFolder, "is_folder"}};
}

void ServerListModel::replace(std::vector<ServerNode> next) { NORVAK_REPLACE_ROWS(rows_, next); }

QVariantMap ServerListModel::get(int i) const {
    QVariantMap map;
    if (i < 0 || i >= count())
        return map;
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(index(i), it.key()));
    return map;
}

int TabListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TabListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const ConnectionTab& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Title:
        return QString::fromStdString(row.title);
    case Id:
        return row.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> TabListModel::roleNames() const { return {{Title, "title"}, {Id, "id"}}; }

void TabListModel::replace(std::vector<ConnectionTab> next) { NORVAK_REPLACE_ROWS(rows_, next); }

QVariantMap TabListModel::get(int i) const {
    QVariantMap map;
    if (i < 0 || i >= count())
        return map;
    map.insert("title", data(index(i), Title));
    map.insert("id", data(index(i), Id));
    return map;
}
