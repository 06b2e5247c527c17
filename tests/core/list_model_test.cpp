// Replacing the rows of the tree model: the result is always the new list, reached with few steps.
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <tuple>

#include "support/temp_home.h"
#include "window/main_window.h"

namespace {

// Each row is worked out from its id alone, so the same id gives the same row in any list: id 4
// becomes "n4" at depth 1 (4 % 3) and is a folder because it is even. Only the suffix changes the
// name. Two lists with equal suffixes therefore differ in order and membership, not in the data of
// the rows they share.
std::vector<ServerNode> rows_of(const std::vector<int>& ids, const std::string& suffix = "") {
    std::vector<ServerNode> out;
    for (int id : ids)
        out.push_back({"n" + std::to_string(id) + suffix, "Auto", id, id % 3, false, id % 2 == 0});
    return out;
}

// These count signals, not rows: one removal of 500 adjacent rows adds 1.
struct Counts {
    int inserted = 0, removed = 0, moved = 0, changed = 0, resets = 0;
};

// The lambdas hold a reference to n, so it has to outlive every change made to the model while
// connected. Callers connect after the first fill, which keeps that fill out of the numbers.
void count(ServerListModel* model, Counts& n) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&n] { ++n.inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&n] { ++n.removed; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&n] { ++n.moved; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&n] { ++n.changed; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&n] { ++n.resets; });
}

} // namespace

TEST(ServerListModel, AnyReplacementEndsWithExactlyTheNewRows) {
    TempHome home;
    auto window = MainWindow::create_headless();
    // A fixed seed repeats the same numbers on each run, so the trial printed by a failure can be
    // reached again.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<int> ids;
        // About two thirds of the ids 1 to 39 survive, since only a remainder of 0 drops one.
        // Consecutive lists thus share many ids but not all.
        for (int id = 1; id < 40; ++id)
            if (rng() % 3)
                ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), rng);
        // Even trials add "*" and odd ones do not, so an id that stays from one trial to the next
        // is also renamed. Each replacement mixes removals, insertions, reordering and changed
        // data.
        auto next = rows_of(ids, trial % 2 ? "" : "*");
        window->set_servers(next);
        ASSERT_EQ(window->servers(), next) << trial;
        // The count a view sees has to agree with the list the window hands back.
        ASSERT_EQ(window->state()->servers()->rowCount(), int(next.size()));
    }
}

TEST(ServerListModel, MovingABlockIsOneStep) {
    TempHome home;
    auto window = MainWindow::create_headless();
    std::vector<int> ids(2000);
    std::iota(ids.begin(), ids.end(), 1);
    window->set_servers(rows_of(ids));
    Counts n;
    count(window->state()->servers(), n);
    // Rows 101..600 (a folder and its contents) go to the end.
    std::vector<int> moved(ids.begin(), ids.begin() + 100);
    // The order is now 1 to 100, 601 to 2000, then 101 to 600: 100 + 1400 + 500 rows, so nothing
    // is lost or repeated.
    moved.insert(moved.end(), ids.begin() + 600, ids.end());
    moved.insert(moved.end(), ids.begin() + 100, ids.begin() + 600);
    window->set_servers(rows_of(moved));
    // A single signal has to cover all 500 rows; moving them one at a time would count 500.
    EXPECT_EQ(n.moved, 1);
    EXPECT_EQ(n.inserted + n.removed + n.changed + n.resets, 0);
    EXPECT_EQ(window->servers(), rows_of(moved));
}

TEST(ServerListModel, AWholesaleReorderRewritesRowsInPlaceInsteadOfMovingRowByRow) {
    TempHome home;
    auto window = MainWindow::create_headless();
    std::vector<int> ids(5000);
    std::iota(ids.begin(), ids.end(), 1);
    window->set_servers(rows_of(ids));
    Counts n;
    count(window->state()->servers(), n);
    std::vector<int> every_other;
    for (size_t i = 0; i < ids.size(); i += 2)
        every_other.push_back(ids[i]);
    std::reverse(every_other.begin(), every_other.end());
    // The new list is 4999, 4997, down to 1: 2500 of the old 5000 rows, in opposite order. Rows 0
    // to 2499 get new contents and rows 2500 to 4999 go.
    window->set_servers(rows_of(every_other));
    // The rows keep their places (and a view its delegates): one change over them and one removal of
    // the rows past the new end. A reset would make a view rebuild every delegate it has.
    EXPECT_EQ(n.resets + n.moved + n.inserted, 0);
    EXPECT_EQ(n.changed, 1);
    EXPECT_EQ(n.removed, 1);
    EXPECT_EQ(window->servers(), rows_of(every_other));

    // Growing again: the rows past the old end come as one insertion.
    std::vector<int> reversed(ids.rbegin(), ids.rend());
    // The connections refer to this same object, so clearing it restarts the count without
    // connecting again.
    n = {};
    // The 2500 odd ids already stand in the right relative order here, but the even ones belong
    // between them. Keeping them would take 2500 separate insertions; rewriting in place takes one
    // change and one insertion.
    window->set_servers(rows_of(reversed));
    EXPECT_EQ(n.resets + n.moved + n.removed, 0);
    EXPECT_EQ(n.changed, 1);
    EXPECT_EQ(n.inserted, 1);
    EXPECT_EQ(window->servers(), rows_of(reversed));
}

TEST(ServerListModel, KeepsTheDeepestRowOfEachKind) {
    TempHome home;
    auto window = MainWindow::create_headless();
    ServerListModel* model = window->state()->servers();
    int notified = 0;
    QObject::connect(model, &ServerListModel::deepest_rows_changed, [&] { ++notified; });
    auto row = [](int id, int depth, bool folder, const char* protocol) {
        return ServerNode{"n" + std::to_string(id), protocol, id, depth, false, folder};
    };
    // Flattens the model's maps into tuples so that a whole result compares at once. The
    // comparison includes the order: folders first, then connections sorted by protocol text.
    auto deepest = [&] {
        std::vector<std::tuple<int, bool, std::string>> out;
        for (const QVariant& v : model->deepest_rows()) {
            const QVariantMap m = v.toMap();
            out.emplace_back(m.value("depth").toInt(), m.value("is_folder").toBool(),
                             m.value("security_protocol").toString().toStdString());
        }
        return out;
    };
    using Kinds = std::vector<std::tuple<int, bool, std::string>>;
    // Folders at depths 0 and 3 yield 3, although their protocols differ. The "Auto" connections
    // at depths 2 and 4 yield 4.
    window->set_servers({row(1, 0, true, "NLA"), row(2, 3, true, "Auto"), row(3, 2, false, "Auto"),
                         row(4, 5, false, "TLS"), row(5, 1, false, ""), row(6, 4, false, "Auto")});
    // Folders are one kind whatever their protocol; connections one kind per protocol text.
    EXPECT_EQ(deepest(), (Kinds{{3, true, ""}, {1, false, ""}, {4, false, "Auto"}, {5, false, "TLS"}}));
    EXPECT_EQ(notified, 1);
    // A rename changes no kind's depth: no notification.
    window->set_servers({row(1, 0, true, "NLA"),
                         row(2, 3, true, "Auto"),
                         row(3, 2, false, "Auto"),
                         row(4, 5, false, "TLS"),
                         row(5, 1, false, ""),
                         {"renamed", "Auto", 6, 4, false, false}});
    EXPECT_EQ(notified, 1);
    // Depth 0 still counts as an entry, while kinds without a row vanish from the result.
    window->set_servers({row(3, 0, false, "Auto")});
    EXPECT_EQ(deepest(), (Kinds{{0, false, "Auto"}}));
    EXPECT_EQ(notified, 2);
    window->set_servers({});
    EXPECT_TRUE(model->deepest_rows().isEmpty());
    EXPECT_EQ(notified, 3);
}
