#include "main/tree_model.h"

Status refresh_servers_list(MainWindow&, db::Database&) { return Status::success(); }
