// A readable dump of a table, for comparing read results with expected cells.
#pragma once

#include <charconv>
#include <string>

#include "table/table.h"

namespace vantorel::testing {

// One line per row: the column names first, then each row; cells separated by " | ".
// Kinds are marked: "S:" source text, "T:" text, "N:" number, "B:" boolean, "D:" date-time
// serial, "-" missing.
inline std::string dump(const Table& t) {
    std::string out;
    for (std::size_t c = 0; c < t.cols(); ++c) out += (c ? " | " : "") + t.names()[c];
    out += "\n";
    for (std::size_t r = 0; r < t.rows(); ++r) {
        for (std::size_t c = 0; c < t.cols(); ++c) {
            if (c) out += " | ";
            const CellView v = t.cell(r, c);
            char b[64];
            switch (v.kind) {
                case CellKind::Missing: out += "-"; break;
                case CellKind::Source: out += "S:" + std::string(v.text); break;
                case CellKind::Text: out += "T:" + std::string(v.text); break;
                case CellKind::Number: out += "N:" + std::string(b, std::to_chars(b, b + 64, v.number).ptr); break;
                case CellKind::DateTime: out += "D:" + std::string(b, std::to_chars(b, b + 64, v.number).ptr); break;
                case CellKind::Boolean: out += v.boolean ? "B:True" : "B:False"; break;
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace vantorel::testing
