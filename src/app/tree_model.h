// The tree model: the visible rows of the connection tree in display order, and search.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "result.h"
#include "window/main_window.h"

// The visible rows below `parent`: children by position then id, each followed by its visible
// descendants when it is an expanded folder. A row whose stored parent cannot be shown (no readable row,
// itself, a connection, a loop of folders) counts as a row of the top level.
std::vector<ServerNode> traverse(int32_t parent, const std::vector<db::NodeRecord>& records);
// Every record whose name contains `query` ignoring case (none for ""), in record order, at depth 0.
std::vector<ServerNode> search_rows(const std::string& query, const std::vector<db::NodeRecord>& records);

// Rebuilds `servers` from the database, leaving out damaged rows with one WARN line each. The caller
// holds the database mutex.
Status refresh_servers_list(MainWindow& window, db::Database& database);
