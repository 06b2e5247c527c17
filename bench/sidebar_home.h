// The homes the sidebar benchmark starts the application on: a connection database of a given size.
#pragma once

#include <filesystem>
#include <string>

namespace sidebar_bench {

// Creates `data_dir` (the application's data directory) with a connection database of `rows` rows,
// every folder expanded: a top-level folder every 100 rows, a folder inside it every 10 rows, the rest
// connections in those folders (depths 0 to 2). Names start "alpha", "bravo" or "delta" in turn, so
// the search text "v" matches a third of the rows. Returns the error text, empty on success.
std::string seed_home(const std::filesystem::path& data_dir, int rows);

} // namespace sidebar_bench
