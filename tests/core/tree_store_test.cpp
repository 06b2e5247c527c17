// The tree operations against a real database file in a temporary data directory.
#include <gtest/gtest.h>
#include <map>

#include "db/database.h"
#include "support/temp_home.h"

using db::Database;
using db::Statement;

namespace {

// In the expected tables the parent is an index into the items in the order they were added, or -1
// for the top level. The test turns the index into a database id before it compares.
struct Place {
    int parent;
    int position;
    bool operator==(const Place&) const = default;
};
// GoogleTest finds this operator through the type's namespace and prints readable places when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "{" << p.parent << "," << p.position << "}";
}

// No path is passed, so a TempHome must already exist when this is called; each test declares it
// first, which also makes it outlive the database. The check is an EXPECT because ASSERT works
// only in functions that return void.
Database open_db() {
    auto opened = Database::open();
    EXPECT_TRUE(opened.ok());
    return std::move(opened.value());
}

// A failing ASSERT leaves only this helper, not the test that called it, so later steps still run
// and may fail as a consequence.
void sql(Database& d, const std::string& text) {
    ASSERT_TRUE(db::exec(d.handle(), text.c_str()).ok()) << text;
}

// Counts the rows in the table itself, so rows that no parent chain connects to the top level are
// included.
int count_rows(Database& d) {
    auto stmt = Statement::prepare(d.handle(), "SELECT COUNT(*) FROM servers");
    EXPECT_TRUE(stmt->step().value());
    return int(stmt->column_int64(0));
}

// One step of a case: add a folder or connection (under a named parent, "" = top level) or move one
// named item onto another ("" = the top level).
struct Op {
    enum Kind { Folder, Server, Move } kind;
    std::string name;
    std::string other;
};

// For example {"b", {0, 2}} means that b lies in the first item added, at position 2. Moves do not
// count as additions and so do not shift these indexes.
struct TreeCase {
    const char* title;
    std::vector<Op> ops;
    std::map<std::string, Place> expected; // parent given by name through `ids` below; -1 top level
    std::vector<std::string> expanded;     // folders stored expanded afterwards
};

} // namespace

// Positions start at 1 and a new or appended item takes the highest position among its siblings
// plus one. Dropping D on A in A1 B2 C3 D4 gives D position 2 and pushes B to 3 and C to 4. A drop
// on a folder expands it, but a drop on a connection inside that folder leaves it collapsed.
TEST(TreeStore, AddAndMoveTable) {
    using K = Op::Kind;
    // Places name their parent by index into the case's item names; see `resolve` below.
    const TreeCase cases[] = {
        {"two items at the top level",
         {{K::Folder, "F", ""}, {K::Server, "S", ""}},
         {{"F", {-1, 1}}, {"S", {-1, 2}}},
         {}},
        {"connections added to an empty folder get 1 and 2",
         {{K::Folder, "F", ""}, {K::Server, "a", "F"}, {K::Server, "b", "F"}},
         {{"F", {-1, 1}}, {"a", {0, 1}}, {"b", {0, 2}}},
         {}},
        {"dropping D on A puts D right after A",
         {{K::Server, "A", ""},
          {K::Server, "B", ""},
          {K::Server, "C", ""},
          {K::Server, "D", ""},
          {K::Move, "D", "A"}},
         {{"A", {-1, 1}}, {"B", {-1, 3}}, {"C", {-1, 4}}, {"D", {-1, 2}}},
         {}},
        {"dropping on a collapsed folder appends and opens it",
         {{K::Folder, "F", ""}, {K::Server, "a", "F"}, {K::Server, "S", ""}, {K::Move, "S", "F"}},
         {{"F", {-1, 1}}, {"a", {0, 1}}, {"S", {0, 2}}},
         {"F"}},
        {"dropping on the top level appends there",
         {{K::Folder, "F", ""}, {K::Server, "a", "F"}, {K::Server, "S", ""}, {K::Move, "a", ""}},
         {{"F", {-1, 1}}, {"a", {-1, 3}}, {"S", {-1, 2}}},
         {}},
        {"dropping on a connection inside a folder moves into that folder",
         {{K::Folder, "F", ""}, {K::Server, "a", "F"}, {K::Server, "S", ""}, {K::Move, "S", "a"}},
         {{"F", {-1, 1}}, {"a", {0, 1}}, {"S", {0, 2}}},
         {}},
        {"dropping an item on itself changes nothing",
         {{K::Server, "A", ""}, {K::Server, "B", ""}, {K::Move, "A", "A"}},
         {{"A", {-1, 1}}, {"B", {-1, 2}}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case gets an empty database of its own, so positions start again at 1 and names may
        // repeat between cases.
        TempHome home;
        Database d = open_db();
        std::map<std::string, int> ids;
        std::vector<std::string> order;
        for (const auto& op : c.ops) {
            // A name is looked up among the items already added, so a case must add a parent or
            // target before it uses it; otherwise at() throws.
            const int other = op.other.empty() ? -1 : ids.at(op.other);
            if (op.kind == K::Move) {
                // A move must report success even when an item is dropped on itself, where nothing
                // changes.
                ASSERT_TRUE(d.move_item(ids.at(op.name), other).ok());
                continue;
            }
            auto id = op.kind == K::Folder ? d.add_folder(op.name, other) : d.add_server(op.name, other);
            ASSERT_TRUE(id.ok()) << id.error().text;
            ids[op.name] = id.value();
            // Only additions are recorded, which keeps the parent indexes in the expected places
            // stable.
            order.push_back(op.name);
        }
        auto nodes = d.get_all_nodes();
        ASSERT_TRUE(nodes.ok());
        ASSERT_EQ(nodes->size(), c.expected.size());
        for (const auto& n : nodes.value()) {
            Place want = c.expected.at(n.name);
            // Turns the index into an id: with F added first, index 0 becomes the id of F. A
            // parent of -1 is kept as it is.
            if (want.parent >= 0)
                want.parent = ids.at(order[size_t(want.parent)]);
            EXPECT_EQ((Place{n.parent_id, n.position}), want) << n.name;
            // Every node is checked, so a folder that is opened without being listed fails the
            // case too.
            const bool should_expand =
                std::find(c.expanded.begin(), c.expanded.end(), n.name) != c.expanded.end();
            EXPECT_EQ(n.is_expanded, should_expand) << n.name;
        }
    }
}

// New positions follow the highest stored one, not the number of children. After the shift a and b
// hold 0 and 1, so c must get 2; counting the children and adding one would give 3.
TEST(TreeStore, NewItemsFollowConvertedPositions) {
    TempHome home;
    Database d = open_db();
    auto f = d.add_folder("F", -1).value();
    auto a = d.add_server("a", f).value();
    auto b = d.add_server("b", f).value();
    sql(d, "UPDATE servers SET position = position - 1 WHERE parent_id = " + std::to_string(f));
    auto c = d.add_server("c", f);
    ASSERT_TRUE(c.ok());
    auto nodes = d.get_all_nodes().value();
    // The list is expected as F, a, b, c, which puts the new connection at index 3.
    EXPECT_EQ(nodes[3].position, 2);
    EXPECT_EQ((std::vector<int>{nodes[1].id, nodes[2].id}), (std::vector<int>{a, b}));
}

TEST(TreeStore, NewConnectionHasDefaultSettings) {
    TempHome home;
    Database d = open_db();
    auto id = d.add_server("S", -1).value();
    // Comparing with a value-initialised struct covers all fields its equality looks at, so a
    // changed default must agree on both sides.
    EXPECT_EQ(d.get_server_details(id), db::ServerDetails{});
    EXPECT_EQ(d.get_server_password(id).value(), "");
}

// An item counts as inside itself, and everything that exists lies inside the top level, -1. The
// top level lies inside nothing but itself, and an id without a row is not inside a folder.
TEST(TreeStore, IsDescendantTable) {
    TempHome home;
    Database d = open_db();
    const int top = d.add_folder("top", -1).value();
    const int mid = d.add_folder("mid", top).value();
    const int leaf = d.add_server("leaf", mid).value();
    const int other = d.add_server("other", -1).value();
    const struct {
        int node, ancestor;
        bool expected;
    } cases[] = {
        {leaf, leaf, true},  {-1, top, false}, {leaf, top, true}, {mid, top, true},   {top, mid, false},
        {other, top, false}, {leaf, -1, true}, {-1, -1, true},    {9999, top, false}, // no such row
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.is_descendant(c.node, c.ancestor), c.expected) << c.node << " in " << c.ancestor;
}

TEST(TreeStore, IsDescendantStopsOnALoopOfParents) {
    TempHome home;
    Database d = open_db();
    const int a = d.add_folder("a", -1).value();
    const int b = d.add_folder("b", a).value();
    const int outside = d.add_folder("outside", -1).value();
    // Closes the loop directly in the table: b already lies in a, and now a lies in b.
    sql(d, "UPDATE servers SET parent_id = " + std::to_string(b) + " WHERE id = " + std::to_string(a));
    // Neither chain reaches the top level: the answer is "inside", so nothing is moved into the loop.
    EXPECT_TRUE(d.is_descendant(a, outside));
    EXPECT_TRUE(d.is_descendant(b, outside));
}

// Each folder comes after everything inside it. F holds 2, 3 and 5, and 3 holds 4, so the list
// reads 2, 4, 3, 5, F: siblings keep their order and a subfolder is finished before the next
// sibling starts.
TEST(TreeStore, RecursiveDeleteListsChildrenBeforeTheirFolder) {
    TempHome home;
    Database d = open_db();
    const int f = d.add_folder("F", -1).value();
    const int c2 = d.add_server("2", f).value();
    const int f3 = d.add_folder("3", f).value();
    const int c4 = d.add_server("4", f3).value();
    const int c5 = d.add_server("5", f).value();
    const int keep = d.add_server("keep", -1).value();
    std::vector<int32_t> deleted;
    ASSERT_TRUE(d.delete_server_recursive_helper(f, deleted).ok());
    EXPECT_EQ(deleted, (std::vector<int32_t>{c2, c4, f3, c5, f}));
    auto nodes = d.get_all_nodes().value();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, keep);

    // Emptied so that the next comparison sees only what the second call reports.
    deleted.clear();
    ASSERT_TRUE(d.delete_server_recursive_helper(4242, deleted).ok());
    // An id without a row is no error and is still listed as deleted.
    EXPECT_EQ(deleted, (std::vector<int32_t>{4242}));
}

TEST(TreeStore, RecursiveDeleteSurvivesLoopsAndDeepChains) {
    TempHome home;
    Database d = open_db();
    // A loop: a is inside b and b inside a.
    const int a = d.add_folder("a", -1).value();
    const int b = d.add_folder("b", a).value();
    sql(d, "UPDATE servers SET parent_id = " + std::to_string(b) + " WHERE id = " + std::to_string(a));
    std::vector<int32_t> deleted;
    ASSERT_TRUE(d.delete_server_recursive_helper(a, deleted).ok());
    // From a the walk reaches b, whose child is a again. Since a has already been visited it is
    // not entered twice, and b is listed before it.
    EXPECT_EQ(deleted, (std::vector<int32_t>{b, a}));
    EXPECT_EQ(count_rows(d), 0);

    // A long chain is walked without recursion (each level costs a scan, so it stays modest here).
    constexpr int kDepth = 3000;
    // Builds the chain in one statement: row i gets id 100000 + i and the row before it as parent.
    // Row 1, id 100001, lies at the top level and row 3000 is the deepest.
    sql(d, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kDepth) +
               ") INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position) "
               "SELECT 100000 + i, 'f', 1, 1, 0, CASE WHEN i = 1 THEN -1 ELSE 100000 + i - 1 END, 1 FROM n");
    deleted.clear();
    ASSERT_TRUE(d.delete_server_recursive_helper(100001, deleted).ok());
    EXPECT_EQ(deleted.size(), size_t(kDepth));
    // The folder that was asked for comes last, after all 2999 below it.
    EXPECT_EQ(deleted.back(), 100001);
    EXPECT_EQ(count_rows(d), 0);
}

// A stored 2 does not count as expanded, so the first toggle gives true and the second false.
// Toggling an id without a row, or asking for its parent, is an error and not a default value.
TEST(TreeStore, ToggleAndReadingStoredValues) {
    TempHome home;
    Database d = open_db();
    const int f = d.add_folder("F", -1).value();
    sql(d, "UPDATE servers SET is_expanded = 2 WHERE id = " + std::to_string(f));
    EXPECT_EQ(d.toggle_folder_expansion(f).value(), true);
    EXPECT_EQ(d.toggle_folder_expansion(f).value(), false);
    EXPECT_FALSE(d.toggle_folder_expansion(777).ok());
    EXPECT_FALSE(d.get_parent_id(777).ok());
    EXPECT_EQ(d.get_parent_id(f).value(), -1);

    sql(d, "UPDATE servers SET security_protocol = NULL WHERE id = " + std::to_string(f));
    // A missing protocol is read as "Auto" and does not make the row damaged, unlike the values
    // tried below.
    EXPECT_EQ(d.get_all_nodes().value().at(0).security_protocol, "Auto");
    // A damaged row is left out and named; the rows beside it are still read.
    const int other = d.add_server("other", -1).value();
    // Each entry spoils one column: a NULL, text in place of a number, 2^32, which does not fit in
    // 32 bits, a fraction, and a blob in place of text. SQLite stores them all, so the reader has
    // to notice them.
    const struct {
        const char* damage;
        const char* column;
    } damages[] = {{"position = NULL", "position"},
                   {"parent_id = 'x'", "parent_id"},
                   {"is_folder = 4294967296", "is_folder"},
                   {"is_expanded = 1.5", "is_expanded"},
                   {"name = x'ff'", "name"}};
    for (const auto& c : damages) {
        sql(d, std::string("UPDATE servers SET ") + c.damage + " WHERE id = " + std::to_string(f));
        std::vector<db::SkippedRow> skipped;
        auto nodes = d.get_all_nodes(&skipped);
        ASSERT_TRUE(nodes.ok()) << c.damage;
        ASSERT_EQ(nodes.value().size(), 1u) << c.damage;
        EXPECT_EQ(nodes.value()[0].id, other) << c.damage;
        // The report holds the id of the row and the column that could not be read, which lets a
        // caller name the damage.
        EXPECT_EQ(skipped, (std::vector<db::SkippedRow>{{f, c.column}})) << c.damage;
        EXPECT_EQ(d.get_all_nodes().value().size(), 1u) << c.damage; // nothing asked, nothing said
        // Restores all five columns, so that the next round meets only its own damage.
        sql(d, "UPDATE servers SET name = 'F', is_expanded = 0, position = 1, parent_id = -1, is_folder = 1 "
               "WHERE id = " + std::to_string(f));
    }
    EXPECT_EQ(d.get_all_nodes().value().size(), 2u);
}

// Names come back byte for byte: line breaks, quotes and SQL text, a name of 10 MiB (10 << 20
// bytes) and characters beyond ASCII.
TEST(TreeStore, NamesAreStoredExactly) {
    TempHome home;
    Database d = open_db();
    const std::string names[] = {"line\nbreak", "quote ' and \" and `; DROP TABLE servers; --",
                                 std::string(10 << 20, 'n'), "Ünïcødé ✓"};
    for (const auto& name : names)
        ASSERT_TRUE(d.add_server(name, -1).ok());
    auto nodes = d.get_all_nodes().value();
    ASSERT_EQ(nodes.size(), std::size(names));
    // EXPECT_TRUE on the comparison prints only the index on failure, where EXPECT_EQ would print
    // both names, one of them 10 MiB long.
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_TRUE(nodes[i].name == names[i]) << i;
}
