// Builds the sidebar's rows from the stored records; the whole list is rebuilt on every call.
#include "main/tree_model.h"

#include <QString>
#include <algorithm>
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

} // namespace

std::vector<ServerNode> traverse(int32_t parent, const std::vector<db::NodeRecord>& records) {
    // Children grouped once per call: scanning every record for every parent is quadratic in the size
    // of the tree.
    std::unordered_map<int32_t, std::vector<const db::NodeRecord*>> children;
    children.reserve(records.size());
    for (const auto& r : records)
        children[r.parent_id].push_back(&r);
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
