// Legacy xls (BIFF in an OLE2 container) through FreeXL.
#include <freexl.h>

#include <cstdio>
#include <memory>

#include "table/workbook_cells.h"
#include "table/workbook_readers.h"

namespace vantorel {

namespace {

std::string freexl_reason(int code) {
    switch (code) {
        case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory to read the xls file";
        case FREEXL_FILE_NOT_FOUND: return "the xls file cannot be opened";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the xls file holds no workbook (it may be another kind of Office file)";
        case FREEXL_BIFF_OBFUSCATED: return "the xls file is protected by a password";
        case FREEXL_UNSUPPORTED_CHARSET: return "the xls file uses a text encoding that cannot be read";
        case FREEXL_CRAFTED_FILE: return "the xls file is damaged or crafted to harm";
        default: return "the xls file is damaged (FreeXL error " + std::to_string(code) + ")";
    }
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as a serial day count.
double serial_from_text(const char* s, unsigned char type) {
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, se = 0;
    if (type == FREEXL_CELL_DATE) std::sscanf(s, "%d-%d-%d", &y, &mo, &d);
    else if (type == FREEXL_CELL_DATETIME) std::sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
    else std::sscanf(s, "%d:%d:%d", &h, &mi, &se);
    return serial_from_civil(y, mo, d, h, mi, se);
}

}  // namespace

ReadResult read_xls(const std::filesystem::path& path, std::size_t skiprows, HeaderMode header) {
    const void* raw = nullptr;
    // FreeXL takes a narrow path; the caller hands a path it can open (ASCII on Windows).
    const std::string narrow = path.string();
    int rc = freexl_open(narrow.c_str(), &raw);
    std::unique_ptr<const void, int (*)(const void*)> handle(raw, freexl_close);
    if (rc != FREEXL_OK || !raw) return ReadResult::fail(freexl_reason(rc));
    unsigned int sheets = 0;
    if ((rc = freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets)) != FREEXL_OK) return ReadResult::fail(freexl_reason(rc));
    if (sheets == 0) return ReadResult::fail("the workbook has no worksheet");
    if ((rc = freexl_select_active_worksheet(raw, 0)) != FREEXL_OK) return ReadResult::fail(freexl_reason(rc));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl_worksheet_dimensions(raw, &rows, &cols)) != FREEXL_OK) return ReadResult::fail(freexl_reason(rc));
    if (rows > ReadLimits::max_sheet_rows || cols > ReadLimits::max_sheet_cols)
        return ReadResult::fail("the xls file's first worksheet is larger than a worksheet can be");

    SheetCells cells;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if ((rc = freexl_get_cell_value(raw, r, c, &v)) != FREEXL_OK) return ReadResult::fail(freexl_reason(rc));
            bool good = true;
            switch (v.type) {
                case FREEXL_CELL_INT: good = cells.number(r, c, v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: good = cells.number(r, c, v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: good = cells.text(r, c, v.value.text_value ? v.value.text_value : ""); break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    good = v.value.text_value ? cells.datetime(r, c, serial_from_text(v.value.text_value, v.type)) : true;
                    break;
                default: break;  // empty
            }
            if (!good) return ReadResult::fail(cells.error());
        }
    }
    return cells.build(skiprows, header);
}

}  // namespace vantorel
