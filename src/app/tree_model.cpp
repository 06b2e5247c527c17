// Builds the sidebar's rows from the stored records; the whole list is rebuilt on every call.
#include "app/tree_model.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "ascii.h"
#include "log.h"

namespace {

ServerNode node_of(const db::NodeRecord& r, int depth) {
    ServerNode n;
    n.name = r.name;
    n.security_protocol = r.security_protocol;
    n.id = r.id;
    n.depth = depth;
    n.is_expanded = r.is_expanded;
    n.is_folder = r.is_folder;
    return n;
}

// The parent each record is shown under, by index: its stored parent, or the top level (-1) where that
// cannot be shown. A file changed by other means can name a parent that has no readable row (missing, or
// left out as damaged), the row itself, a connection, or a loop of folders that never reaches the top
// level; such a row would be reachable only through search. The stored values stay as they are.
std::vector<int32_t> shown_parents(const std::vector<db::NodeRecord>& records) {
    std::unordered_map<int32_t, size_t> index;
    index.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        index.emplace(records[i].id, i);
    std::vector<int32_t> parent(records.size(), -1);
    std::vector<size_t> up(records.size(), SIZE_MAX); // the parent's index
    for (size_t i = 0; i < records.size(); ++i) {
        const int32_t p = records[i].parent_id;
        auto it = index.find(p);
        if (p == -1 || p == records[i].id || it == index.end() || !records[it->second].is_folder)
            continue;
        parent[i] = p;
        up[i] = it->second;
    }
    // A loop is cut at its lowest id, which then heads the rest of the loop from the top level.
    enum : uint8_t { Unseen, OnPath, Placed };
    std::vector<uint8_t> state(records.size(), Unseen);
    std::vector<size_t> path;
    for (size_t start = 0; start < records.size(); ++start) {
        path.clear();
        size_t i = start;
        while (i != SIZE_MAX && state[i] == Unseen) {
            state[i] = OnPath;
            path.push_back(i);
            i = up[i];
        }
        if (i != SIZE_MAX && state[i] == OnPath) {
            size_t lowest = i;
            for (size_t j = up[i]; j != i; j = up[j])
                if (records[j].id < records[lowest].id)
                    lowest = j;
            parent[lowest] = -1;
            up[lowest] = SIZE_MAX;
        }
        for (size_t j : path)
            state[j] = Placed;
    }
    return parent;
}

} // namespace

std::vector<ServerNode> traverse(int32_t parent, const std::vector<db::NodeRecord>& records) {
    // Children grouped once per call: scanning every record for every parent is quadratic in the size
    // of the tree.
    std::unordered_map<int32_t, std::vector<const db::NodeRecord*>> children;
    children.reserve(records.size());
    const std::vector<int32_t> parents = shown_parents(records);
    for (size_t i = 0; i < records.size(); ++i)
        children[parents[i]].push_back(&records[i]);
    for (auto& [id, list] : children)
        std::stable_sort(list.begin(), list.end(), [](const db::NodeRecord* a, const db::NodeRecord* b) {
            return a->position != b->position ? a->position < b->position : a->id < b->id;
        });

    std::vector<ServerNode> rows;
    rows.reserve(records.size());
    // Depth first with an explicit stack, so a very deep tree in a damaged file cannot exhaust the
    // stack. A tampered file can hold a row with the id -1, which would make a loop reachable from the
    // top level: each folder is entered once at most.
    struct Level {
        const std::vector<const db::NodeRecord*>* list;
        size_t next;
    };
    std::vector<Level> stack;
    std::unordered_set<int32_t> entered{parent};
    if (auto it = children.find(parent); it != children.end())
        stack.push_back({&it->second, 0});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.list->size()) {
            stack.pop_back();
            continue;
        }
        const db::NodeRecord& r = *(*top.list)[top.next++];
        rows.push_back(node_of(r, static_cast<int>(stack.size()) - 1));
        if (r.is_folder && r.is_expanded)
            if (auto it = children.find(r.id); it != children.end() && entered.insert(r.id).second)
                stack.push_back({&it->second, 0});
    }
    return rows;
}

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

std::vector<ServerNode> search_rows(const std::string& query, const std::vector<db::NodeRecord>& records) {
    std::vector<ServerNode> rows;
    const QString needle = QString::fromStdString(query).toLower();
    // Most names are ASCII, where lower-casing is a byte map: no text conversion per keystroke and row.
    const bool ascii_query = is_ascii(query);
    const std::string lowered_query = text::ascii_lower(query);
    for (const auto& r : records) {
        bool match;
        if (ascii_query && is_ascii(r.name)) {
            match = std::search(r.name.begin(), r.name.end(), lowered_query.begin(), lowered_query.end(),
                                [](char a, char b) { return text::ascii_lower(a) == b; }) != r.name.end();
        } else {
            match = QString::fromStdString(r.name).toLower().contains(needle);
        }
        if (match)
            rows.push_back(node_of(r, 0));
    }
    return rows;
}

Status refresh_servers_list(MainWindow& window, db::Database& database) {
    std::vector<db::SkippedRow> skipped;
    auto records = database.get_all_nodes(&skipped);
    if (!records)
        return records.error();
    // The row stays in the file as it is; the line says where to look.
    for (const db::SkippedRow& row : skipped)
        LOG_WARN(targets::app, "Skipped damaged row {} of the connection tree: its {} cannot be read", row.id,
                 row.column);
    window.set_servers(traverse(-1, records.value()));
    return Status::success();
}
