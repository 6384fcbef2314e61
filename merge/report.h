// The run report: one row per source path of a run, in list order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

struct ReportRow {
    std::size_t seq = 0;          // 序号: position in the list, from 1
    std::string name;             // 表名: the file name
    std::size_t table_cols = 0;   // 表字段数
    std::size_t table_rows = 0;   // 表行数
    std::size_t summary_cols = 0; // 汇总表字段数
    std::size_t summary_rows = 0; // 汇总表行数
};

using RunReport = std::vector<ReportRow>;

// Column heads of the run report, in order.
inline const std::vector<std::string>& report_heads() {
    static const std::vector<std::string> heads{"序号", "表名", "表字段数", "表行数", "汇总表字段数", "汇总表行数"};
    return heads;
}

}  // namespace vantorel
