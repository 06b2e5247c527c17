#include "window/list_models.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

const char* tab_state_name(TabState state) {
    switch (state) {
    case TabState::Connected:
        return "connected";
    case TabState::Ended:
        return "ended";
    case TabState::Connecting:
        break;
    }
    return "connecting";
}

namespace {

// One structural step of a replacement, in the coordinates of the rows at the time it is applied.
struct Edit {
    enum Kind { Remove, Insert, Move } kind;
    int first;
    int last;
    int to; // Move: the row before which the block goes
};

// Plans the steps that turn the ids `current` into `next`, matching rows by id: runs of removed rows,
// runs of new rows, and blocks of rows that appear in the same order in both lists moved at once.
// Each step costs a shift of the list, so a plan longer than `limit` steps is given up (nullopt).
std::optional<std::vector<Edit>> plan(std::vector<int> c, const std::vector<int>& n, size_t limit) {
    std::vector<Edit> edits;
    std::unordered_set<int> next_ids(n.begin(), n.end(), n.size());
    for (int i = static_cast<int>(c.size()) - 1; i >= 0;) {
        if (next_ids.count(c[size_t(i)])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !next_ids.count(c[size_t(first - 1)]))
            --first;
        edits.push_back({Edit::Remove, first, i, 0});
        if (edits.size() > limit)
            return std::nullopt;
        c.erase(c.begin() + first, c.begin() + i + 1);
        i = first - 1;
    }
    std::unordered_set<int> current_ids(c.begin(), c.end(), c.size());
    size_t i = 0;
    while (i < n.size()) {
        if (i < c.size() && c[i] == n[i]) {
            ++i;
            continue;
        }
        if (!current_ids.count(n[i])) {
            size_t end = i;
            while (end < n.size() && !current_ids.count(n[end]))
                ++end;
            edits.push_back({Edit::Insert, int(i), int(end - 1), 0});
            c.insert(c.begin() + std::ptrdiff_t(i), n.begin() + std::ptrdiff_t(i), n.begin() + std::ptrdiff_t(end));
            i = end;
        } else {
            // The rows before i already match, so the wanted row lies further down.
            const size_t j = size_t(std::find(c.begin() + std::ptrdiff_t(i) + 1, c.end(), n[i]) - c.begin());
            size_t len = 1;
            while (j + len < c.size() && i + len < n.size() && c[j + len] == n[i + len])
                ++len;
            edits.push_back({Edit::Move, int(j), int(j + len - 1), int(i)});
            std::rotate(c.begin() + std::ptrdiff_t(i), c.begin() + std::ptrdiff_t(j),
                        c.begin() + std::ptrdiff_t(j + len));
            i += len;
        }
        if (edits.size() > limit)
            return std::nullopt;
    }
    return edits;
}

// Rows with the same ids in the same order (the first `count` of both lists): copies what differs and
// announces it as one span from the first to the last changed row. A view re-reads only the delegates
// it has, so unchanged rows inside the span cost nothing, where one notification per run of changed
// rows could mean thousands of them.
template <class Row>
void update_changed_rows(RowListModel& model, std::vector<Row>& current, std::vector<Row>& next,
                         size_t count) {
    int first = -1, last = -1;
    for (size_t i = 0; i < count; ++i) {
        if (current[i] == next[i])
            continue;
        current[i] = std::move(next[i]);
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    if (first >= 0)
        model.rows_changed(first, last);
}

// The lists differ too much to spell out row by row (a search result in another order than the tree):
// the rows are rewritten where they stand and only the difference in length is removed or inserted at
// the end. A view keeps the delegates it has and shows the new rows in them; a reset would make it
// destroy and rebuild every one, and the row under the pointer would lose its hover.
template <class Row>
void rewrite_rows(RowListModel& model, std::vector<Row>& current, std::vector<Row>& next) {
    const size_t common = std::min(current.size(), next.size());
    if (current.size() > common)
        model.remove_rows(int(common), int(current.size()) - 1,
                          [&] { current.erase(current.begin() + std::ptrdiff_t(common), current.end()); });
    update_changed_rows(model, current, next, common);
    if (next.size() > common)
        model.insert_rows(int(common), int(next.size()) - 1, [&] {
            if (current.empty())
                current = std::move(next);
            else
                current.insert(current.end(), std::make_move_iterator(next.begin() + std::ptrdiff_t(common)),
                               std::make_move_iterator(next.end()));
        });
}

// Turns `current` into `next` through the model's own change notifications. Rows that stay keep their
// delegates (updated in place with dataChanged); when the lists differ so much that the steps would
// cost more than rewriting every row, the rows are rewritten in place.
template <class Row> void replace_rows(RowListModel& model, std::vector<Row>& current, std::vector<Row> next) {
    const size_t before = current.size();
    std::vector<int> current_ids, next_ids;
    current_ids.reserve(current.size());
    next_ids.reserve(next.size());
    for (const auto& row : current)
        current_ids.push_back(row.id);
    for (const auto& row : next)
        next_ids.push_back(row.id);
    // A refresh that changed no row's place (the usual case after a rename or a save) needs no plan.
    if (current_ids == next_ids) {
        update_changed_rows(model, current, next, current.size());
        return;
    }
    // Filling an empty list or emptying one is a single step.
    if (current.empty() || next.empty()) {
        rewrite_rows(model, current, next);
        emit model.count_changed();
        return;
    }
    const size_t size = std::max(current.size(), next.size());
    const size_t limit = std::max<size_t>(32, 1'000'000 / std::max<size_t>(size, 1));
    auto edits = plan(std::move(current_ids), next_ids, limit);
    if (!edits) {
        rewrite_rows(model, current, next);
        if (current.size() != before)
            emit model.count_changed();
        return;
    }
    for (const Edit& e : *edits) {
        switch (e.kind) {
        case Edit::Remove:
            model.remove_rows(e.first, e.last,
                              [&] { current.erase(current.begin() + e.first, current.begin() + e.last + 1); });
            break;
        case Edit::Insert:
            model.insert_rows(e.first, e.last, [&] {
                current.insert(current.begin() + e.first, next.begin() + e.first, next.begin() + e.last + 1);
            });
            break;
        case Edit::Move:
            model.move_rows(e.first, e.last, e.to, [&] {
                std::rotate(current.begin() + e.to, current.begin() + e.first, current.begin() + e.last + 1);
            });
            break;
        }
    }
    // Same ids in the same order now: update what changed.
    update_changed_rows(model, current, next, current.size());
    if (current.size() != before)
        emit model.count_changed();
}

} // namespace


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

void ServerListModel::replace(std::vector<ServerNode> next) {
    replace_rows(*this, rows_, std::move(next));
    // Keyed by protocol text for connections; folders show no tag, so one entry covers them all. A
    // tree has a handful of protocol texts, and neighbouring rows often share one.
    int deepest_folder = -1;
    std::unordered_map<std::string_view, int> deepest_connection;
    std::string_view last_protocol;
    int* last_depth = nullptr;
    for (const ServerNode& row : rows_) {
        if (row.is_folder) {
            deepest_folder = std::max(deepest_folder, row.depth);
            continue;
        }
        if (!last_depth || row.security_protocol != last_protocol) {
            last_protocol = row.security_protocol;
            last_depth = &deepest_connection.try_emplace(last_protocol, row.depth).first->second;
        }
        *last_depth = std::max(*last_depth, row.depth);
    }
    std::vector<std::pair<std::string_view, int>> by_protocol(deepest_connection.begin(),
                                                              deepest_connection.end());
    std::sort(by_protocol.begin(), by_protocol.end());
    auto entry = [](int depth, bool is_folder, const std::string& protocol) {
        return QVariantMap{{"depth", depth},
                           {"is_folder", is_folder},
                           {"security_protocol", QString::fromStdString(protocol)}};
    };
    QVariantList deepest;
    if (deepest_folder >= 0)
        deepest.append(entry(deepest_folder, true, ""));
    for (const auto& [protocol, depth] : by_protocol)
        deepest.append(entry(depth, false, std::string(protocol)));
    if (deepest != deepest_rows_) {
        deepest_rows_ = std::move(deepest);
        emit deepest_rows_changed();
    }
}

QVariantMap RowListModel::get(int i) const {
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
    case ServerId:
        return row.server_id;
    case State:
        return QString::fromLatin1(tab_state_name(row.state));
    case EndReason:
        return QString::fromStdString(row.end_reason);
    default:
        return {};
    }
}

QHash<int, QByteArray> TabListModel::roleNames() const {
    return {
        {Title, "title"}, {Id, "id"}, {ServerId, "server_id"}, {State, "state"}, {EndReason, "end_reason"}};
}

void TabListModel::replace(std::vector<ConnectionTab> next) {
    replace_rows(*this, rows_, std::move(next));
    QVariantList sessions;
    sessions.reserve(static_cast<qsizetype>(rows_.size()));
    for (const ConnectionTab& row : rows_)
        sessions.append(QVariantMap{{"id", row.id},
                                    {"server_id", row.server_id},
                                    {"state", QString::fromLatin1(tab_state_name(row.state))},
                                    {"end_reason", QString::fromStdString(row.end_reason)}});
    if (sessions != sessions_) {
        sessions_ = std::move(sessions);
        emit sessions_changed();
    }
}
