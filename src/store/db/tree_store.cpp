// The connection tree in `servers`: parent links with a position among siblings.
#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "db/database.h"

namespace db {
namespace {

// Stores and edits a tree of folders and servers kept as rows of one SQLite table, where parent_id
// links a row to its parent, -1 stands for the top level and position orders siblings. New and
// moved rows take their place from get_max_position and after, which refuse to count past the
// 32-bit range. Small helpers prepare, bind and step the statements and hand failures back as
// Result or Status values. The parent walk and the subtree delete both remember visited ids, so a
// loop in the links cannot keep them running.
constexpr const char* kColumnNames[] = {"id", "name", "is_folder", "is_expanded", "parent_id", "position"};

// Yields nothing for a value that is absent or does not fit in 32 bits, so that the cast below can
// never cut off high bits and turn one id into another.
std::optional<int32_t> read_i32(const Statement& stmt, int col) {
    auto v = stmt.column_integer(col);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

// Runs a statement that must yield one row and reads its first column as a 32-bit integer.
Result<int32_t> single_i32(Statement& stmt) {
    auto row = stmt.step();
    if (!row)
        return row.error();
    // A lookup by an id that matches no row ends here, which is how get_parent_id and
    // toggle_folder_expansion report an unknown id.
    if (!row.value())
        return Error("Query returned no rows");
    auto v = read_i32(stmt, 0);
    if (!v)
        return Error("Query returned a value that is not a 32-bit integer");
    return *v;
}

Status run(sqlite3* db, const char* sql, auto&&... values) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt)
        return stmt.error();
    // The fold over the comma operator binds from left to right, so the first value goes to ?1,
    // the second to ?2 and so on. Callers must pass the values in placeholder order.
    int index = 1;
    (stmt->bind(index++, values), ...);
    return stmt->run();
}

// The position after the largest one; a damaged file can hold the largest 32-bit value already.
Result<int32_t> after(int32_t max) {
    // Checked before adding, because signed overflow is undefined behaviour in C++.
    if (max == std::numeric_limits<int32_t>::max())
        return Error("No position left after " + std::to_string(max));
    return max + 1;
}

Result<int32_t> insert_node(Database& database, const std::string& name, int32_t parent, bool folder) {
    auto max = database.get_max_position(parent);
    int32_t position = 1;
    if (max) {
        // A parent without children reports 0, which gives its first child position 1; with a
        // largest position of 4 the new row gets 5.
        auto next = after(max.value());
        if (!next)
            return next.error();
        position = next.value();
    }
    auto stmt =
        Statement::prepare(database.handle(), "INSERT INTO servers (name, is_folder, is_expanded, level, "
                                              "parent_id, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, name)
        .bind(2, folder ? 1 : 0)
        .bind(3, 0)
        .bind(4, folder ? 0 : 1)
        .bind(5, parent)
        .bind(6, position);
    if (auto st = stmt->run(); !st)
        return st.error();
    // SQLite keeps this rowid per connection, so it has to be read before another insert runs on
    // the same handle.
    return static_cast<int32_t>(sqlite3_last_insert_rowid(database.handle()));
}

} // namespace

Result<int32_t> Database::add_folder(const std::string& name, int32_t parent_id) {
    return insert_node(*this, name, parent_id, true);
}

Result<int32_t> Database::add_server(const std::string& name, int32_t parent_id) {
    return insert_node(*this, name, parent_id, false);
}

Result<std::vector<NodeRecord>> Database::get_all_nodes(std::vector<SkippedRow>* skipped) {
    auto stmt = Statement::prepare(
        handle(),
        "SELECT id, name, is_folder, is_expanded, parent_id, position, security_protocol FROM servers");
    if (!stmt)
        return stmt.error();
    std::vector<NodeRecord> out;
    for (;;) {
        // A failing step ends the whole read with an error, unlike a row with an unreadable value,
        // which is only left out.
        auto row = stmt->step();
        if (!row)
            return row.error();
        if (!row.value())
            break;
        NodeRecord r;
        auto id = read_i32(*stmt, 0);
        auto name = stmt->column_text(1);
        auto folder = read_i32(*stmt, 2);
        auto expanded = read_i32(*stmt, 3);
        auto parent = read_i32(*stmt, 4);
        auto position = read_i32(*stmt, 5);
        // One damaged row (a file changed by other means) must not hide the rest of the tree.
        const bool readable[] = {id.has_value(),       name.has_value(),   folder.has_value(),
                                 expanded.has_value(), parent.has_value(), position.has_value()};
        if (const auto bad = std::find(std::begin(readable), std::end(readable), false);
            bad != std::end(readable)) {
            // The index of the first false entry also picks the column name, so readable,
            // kColumnNames and the SELECT list must keep the same order. If only position is
            // unreadable, bad points at entry 5 and the row is reported under "position".
            if (skipped)
                skipped->push_back({stmt->column_int64(0), kColumnNames[bad - std::begin(readable)]});
            continue;
        }
        r.id = *id;
        r.name = std::move(*name);
        // Only the value 1 counts as true for both flags; any other readable number gives false.
        r.is_folder = *folder == 1;
        r.is_expanded = *expanded == 1;
        r.parent_id = *parent;
        r.position = *position;
        // This column is optional: without a value the record keeps its default and the row still
        // counts as readable.
        if (auto protocol = stmt->column_text(6))
            r.security_protocol = std::move(*protocol);
        out.push_back(std::move(r));
    }
    return out;
}

Result<int32_t> Database::get_parent_id(int32_t id) {
    auto stmt = Statement::prepare(handle(), "SELECT parent_id FROM servers WHERE id = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, id);
    return single_i32(*stmt);
}

// Climbs from node through its parents until it meets ancestor, the top level or an id already
// visited. With 7 under 4 and 4 under 2, asking about 7 and 2 reads parent 4, then parent 2, and
// answers true. A node counts as its own descendant.
bool Database::is_descendant(int32_t node, int32_t ancestor) {
    if (node == ancestor)
        return true;
    if (node == -1)
        return false;
    auto stmt = Statement::prepare(handle(), "SELECT parent_id FROM servers WHERE id = ?1");
    if (!stmt)
        return false;
    // A file changed by other means can hold a loop of parents. Such a chain never reaches the top
    // level, so the node is not provably outside the ancestor: answer true, which refuses the move.
    std::unordered_set<int32_t> seen{node};
    int32_t current = node;
    for (;;) {
        // One prepared statement serves the whole climb; SQLite refuses new bindings on a
        // statement that has been stepped until it is reset.
        sqlite3_reset(stmt->get());
        stmt->bind(1, current);
        auto parent = single_i32(*stmt);
        if (!parent)
            return false;
        if (parent.value() == ancestor)
            return true;
        if (parent.value() == -1)
            return false;
        if (!seen.insert(parent.value()).second)
            return true;
        current = parent.value();
    }
}

// MAX over no rows is NULL, which COALESCE turns into 0, so a parent without children is an
// ordinary result and not an unreadable value.
Result<int32_t> Database::get_max_position(int32_t parent_id) {
    auto stmt =
        Statement::prepare(handle(), "SELECT COALESCE(MAX(position), 0) FROM servers WHERE parent_id = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, parent_id);
    return single_i32(*stmt);
}

Result<bool> Database::toggle_folder_expansion(int32_t id) {
    auto stmt = Statement::prepare(handle(), "SELECT is_expanded FROM servers WHERE id = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, id);
    auto current = single_i32(*stmt);
    if (!current)
        return current.error();
    // Any stored value other than 1 counts as collapsed and becomes 1. The new state is returned,
    // so the caller need not read it again.
    const int32_t next = current.value() == 1 ? 0 : 1;
    if (auto st = run(handle(), "UPDATE servers SET is_expanded = ?1 WHERE id = ?2", next, id); !st)
        return st.error();
    return next == 1;
}

// Deletes the contents of a folder before the folder itself and appends each id to deleted in that
// order. If 1 holds server 2 and folder 3, and 3 holds server 4, reading them in that order gives
// 2, 4, 3, 1.
Status Database::delete_server_recursive_helper(int32_t id, std::vector<int32_t>& deleted) {
    auto children = Statement::prepare(handle(), "SELECT id, is_folder FROM servers WHERE parent_id = ?1");
    if (!children)
        return children.error();
    auto remove = Statement::prepare(handle(), "DELETE FROM servers WHERE id = ?1");
    if (!remove)
        return remove.error();

    auto delete_row = [&](int32_t row) -> Status {
        sqlite3_reset(remove->get());
        remove->bind(1, row);
        if (auto st = remove->run(); !st)
            return st;
        // Recorded only after the DELETE has succeeded, so the id of a failed delete is not added.
        deleted.push_back(row);
        return Status::success();
    };

    // Depth first with a stack of our own: a deep or looping tree in a damaged file must not exhaust
    // the thread's stack, and a folder met a second time (a loop) is not entered again.
    struct Frame {
        int32_t id;
        std::vector<std::pair<int32_t, bool>> children;
        size_t next = 0;
    };
    std::unordered_set<int32_t> seen{id};
    auto read_children = [&](int32_t parent) -> Result<std::vector<std::pair<int32_t, bool>>> {
        std::vector<std::pair<int32_t, bool>> out;
        sqlite3_reset(children->get());
        children->bind(1, parent);
        for (;;) {
            auto row = children->step();
            if (!row)
                return row.error();
            if (!row.value())
                return out;
            auto child = read_i32(*children, 0);
            if (!child)
                return Error("Unreadable value in column id");
            auto folder = children->column_integer(1);
            out.emplace_back(*child, folder && *folder == 1);
        }
    };

    // Each child list is read to its end before any of its rows is deleted, as the scan would be
    // disturbed by deletes under it.
    auto first = read_children(id);
    // This first read comes before the transaction is opened, so returning here leaves nothing to
    // commit or roll back.
    if (!first)
        return first.error();
    std::vector<Frame> stack;
    stack.push_back({id, std::move(first.value()), 0});
    // A transaction makes a thousand deletes one write to disk instead of a thousand. What was deleted
    // before a failure stays deleted, as without one: the transaction is committed in every case.
    const bool own_transaction =
        sqlite3_get_autocommit(handle()) != 0 && exec(handle(), "BEGIN IMMEDIATE").ok();
    Status result;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.children.size()) {
            // The pair is copied and next is advanced before anything is pushed: push_back may
            // move the frames and leave top dangling, and the folder must resume at its following
            // child later.
            auto [child, is_folder] = top.children[top.next++];
            if (!is_folder) {
                if (auto st = delete_row(child); !st) {
                    result = st;
                    break;
                }
                continue;
            }
            // The starting id is in the set from the outset. If 5 holds 6 and 6 holds 5, the inner
            // 5 is skipped, then 6 is deleted and 5 last.
            if (!seen.insert(child).second)
                continue;
            auto grandchildren = read_children(child);
            if (!grandchildren) {
                result = grandchildren.error();
                break;
            }
            stack.push_back({child, std::move(grandchildren.value()), 0});
            continue;
        }
        // Copied out first, since pop_back destroys the frame that top refers to.
        const int32_t done = top.id;
        stack.pop_back();
        if (auto st = delete_row(done); !st) {
            result = st;
            break;
        }
    }
    // Only a transaction begun here is ended here. When the caller already has one open,
    // autocommit is off, no BEGIN is sent and the commit stays with the caller.
    if (own_transaction) {
        if (auto st = exec(handle(), "COMMIT"); !st) {
            (void)exec(handle(), "ROLLBACK");
            // An earlier delete error is kept, as it came first; the commit error is reported only
            // when the deletes went through.
            if (result.ok())
                result = st;
        }
    }
    return result;
}

// A target of -1 appends the item to the top level, a folder takes it in as its last child, and a
// server gets it as the next sibling. Dropping an item on itself changes nothing. No check for
// loops is made here; is_descendant answers that question.
Status Database::move_item(int32_t dragged, int32_t target) {
    if (dragged == target)
        return Status::success();
    if (target == -1) {
        auto max = get_max_position(-1);
        if (!max)
            return max.error();
        auto position = after(max.value());
        if (!position)
            return position.error();
        return run(handle(), "UPDATE servers SET parent_id = -1, position = ?1 WHERE id = ?2",
                   position.value(), dragged);
    }
    auto stmt =
        Statement::prepare(handle(), "SELECT is_folder, parent_id, position FROM servers WHERE id = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, target);
    auto row = stmt->step();
    if (!row)
        return row.error();
    if (!row.value())
        return Error("Query returned no rows");
    auto folder = read_i32(*stmt, 0);
    auto parent = read_i32(*stmt, 1);
    auto position = read_i32(*stmt, 2);
    if (!folder || !parent || !position)
        return Error("Unreadable tree values in row " + std::to_string(target));
    if (*folder == 1) {
        auto max = get_max_position(target);
        if (!max)
            return max.error();
        auto at = after(max.value());
        if (!at)
            return at.error();
        if (auto st = run(handle(), "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3", target,
                          at.value(), dragged);
            !st)
            return st;
        // Opens the folder so that the item just dropped into it is shown.
        return run(handle(), "UPDATE servers SET is_expanded = 1 WHERE id = ?1", target);
    }
    // Placed right after the target; the later siblings step down by one to make room.
    auto at = after(*position);
    if (!at)
        return at.error();
    // The shift must come before the placement. With A at 1, B at 2 and C at 3, dropping X on A
    // moves B to 3 and C to 4, and X then takes 2; placed first, X could be shifted along with
    // them. A dragged item that is already a sibling may be shifted too, but the last update
    // overwrites its position.
    if (auto st =
            run(handle(), "UPDATE servers SET position = position + 1 WHERE parent_id = ?1 AND position > ?2",
                *parent, *position);
        !st)
        return st;
    return run(handle(), "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3", *parent,
               at.value(), dragged);
}

// Sets the flag outright where toggle_folder_expansion flips it, so repeating the call leaves the
// folder expanded.
Status Database::set_expanded(int32_t id) {
    return run(handle(), "UPDATE servers SET is_expanded = ?1 WHERE id = ?2", 1, id);
}

Status Database::rename_item(int32_t id, const std::string& name) {
    return run(handle(), "UPDATE servers SET name = ?1 WHERE id = ?2", name, id);
}

} // namespace db
