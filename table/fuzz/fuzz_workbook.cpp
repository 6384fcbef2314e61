// Fuzzes the workbook reader. First byte: 0 reads the rest as a whole workbook file (content
// sniffing, ZIP checks, orcus, the OLE2 container and BIFF records of legacy xls); 1 feeds the rest to the worksheet XML scanner.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "table/readers.h"
#include "table/workbook_cells.h"
#include "table/xlsx_sheet.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const HeaderMode header = data[0] & 2 ? HeaderMode::None : HeaderMode::Infer;
    const std::size_t skip = (data[0] >> 2) & 3;
    if ((data[0] & 1) == 0) {
        ReadResult r = read_workbook_bytes(rest, skip, header);
        if (!r.table && r.reason.empty()) std::abort();
        return 0;
    }
    SheetCells cells;
    std::string error;
    const std::string shared[] = {"a", "中文", ""};
    auto lookup = [&](std::size_t i, std::string_view& s) {
        if (i >= 3) return false;
        s = shared[i];
        return true;
    };
    if (scan_sheet_xml(rest, lookup, cells, error)) {
        cells.date_formats = {false, true};
        ReadResult r = cells.build(skip, header);
        if (!r.table && r.reason.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
