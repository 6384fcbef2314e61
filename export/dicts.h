// The state record shared by every handler. One instance lives from start-up to the end
// of the program (owned by the application); the engine reads and writes it directly.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "merge/report.h"

namespace vantorel {

inline constexpr const char* kAllColumnsText = "已选择导出全部字段！";

struct Dicts {
    std::vector<std::string> path;                  // chosen source files, list order, repeats possible
    std::string exportpath;                         // output folder; empty: none chosen
    std::string path_file_kzm;                      // output file of the last run
    RunReport report;                               // run report of the last complete run
    std::optional<long long> skip_rows = 0;         // header-row number minus 1; nullopt: entry3 invalid
    std::string version = "V1.20200808";
    std::variant<long long, std::string> total_size = 0LL;  // 0 until the first run, then the size text
    int choice_type = 0;                            // 0: custom list in texttype; 1: all exported columns
    int choice_import = 0;                          // 0: all columns; 1: the list in textimport
    std::string texttype;                           // raw text of the column type dialog
    std::variant<std::string, std::vector<std::string>> textimport = std::string(kAllColumnsText);
    std::vector<std::string> subfile;               // feedback attachments
};

}  // namespace vantorel
