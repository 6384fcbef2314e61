// The two format writers behind write_table (table/write/write.h), each writing a whole plan
// into an opened output.
#pragma once

#include "table/write/output.h"
#include "table/write/write.h"

namespace vantorel::write_detail {

// csv and txt: `sep` between fields, a UTF-8 byte-order mark first when `bom`.
WriteResult write_delimited(const WritePlan& plan, char sep, bool bom, Output& out_file);

// The xlsx workbook (write_table checks the sheet's size first: check_sheet_size).
WriteResult write_xlsx(const WritePlan& plan, Output& out_file);
WriteResult check_sheet_size(const WritePlan& plan);

}  // namespace vantorel::write_detail
