// The tree model: the visible rows of the connection tree in display order, and search.
#pragma once

#include "app-window/main_window.h"
#include "db/database.h"
#include "result.h"

// Rebuilds `servers` from the database.
Status refresh_servers_list(MainWindow& window, db::Database& database);
