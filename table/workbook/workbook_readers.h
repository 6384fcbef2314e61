// table/workbook/: what both workbook readers share. Open workbook.cpp first: read_workbook
// sniffs the content (ZIP, OLE2, bare BIFF, Excel 2003 XML) and picks the reader in
// table/xlsx/ or table/xls/; workbook_cells.h collects a sheet's cells and decides from the
// number formats which numbers are date-times; le.h reads little-endian numbers for the ZIP
// and OLE2 containers. The readers include this folder; it includes neither of them.
//
// The workbook readers behind read_workbook (internal to the table library). They may throw;
// read_workbook turns every exception into a reason.
#pragma once

#include <filesystem>
#include <string_view>

#include "table/readers.h"

namespace vantorel {

// xlsx (a ZIP container).
// Parts larger than `memory.map_from` bytes are inflated into a mapped temporary file; a first
// worksheet larger than `memory.pieces_from` is read in pieces (ReadResult::in_pieces).
ReadResult read_xlsx(std::string_view bytes, std::size_t skiprows, HeaderMode header, ReadMemory memory = {});
// An Excel 2003 XML spreadsheet.
ReadResult read_xml2003(std::string_view bytes, std::size_t skiprows, HeaderMode header);
// A legacy xls workbook (BIFF5 or BIFF8 in an OLE2 container, or a bare BIFF stream).
ReadResult read_xls_bytes(std::string_view file, std::size_t skiprows, HeaderMode header);
// True when the bytes begin with the BOF record of a bare BIFF stream (Excel 2.x-4.0 files).
bool looks_like_biff(std::string_view head);

}  // namespace vantorel
