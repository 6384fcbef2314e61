// Column names from a header row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

// Empty names become "Unnamed: N" (N the 0-based position); a name seen before becomes
// "name.1", "name.2" ... (skipping names already taken).
std::vector<std::string> header_names(std::vector<std::string> raw);
// The name of a column added at 0-based position `index`: "Unnamed: N" under a header row,
// "N" without one.
std::string extra_column_name(std::size_t index, bool has_header);

}  // namespace vantorel
