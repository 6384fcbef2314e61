// The cells of an xlsx worksheet part, read by our own scanner.
//
// liborcus reads the package, the shared strings, the styles and the date system; the cells
// of the first worksheet are read here, because the orcus version we build on drops inline
// strings (written by openpyxl and pandas), the cached results of boolean formulas, and
// worksheets whose relationship target is an absolute part name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "table/workbook_cells.h"

namespace vantorel {

// The part name of the first worksheet in workbook order ("xl/worksheets/sheet1.xml"), from
// the package's relationships and workbook part; empty when it cannot be found.
// `entry` gives the bytes of a part, or false when the package has no such part.
std::string first_sheet_part(const std::function<bool(const std::string&, std::string&)>& entry);

// Pushes every cell of a worksheet part. `shared` gives a shared string by index.
// False with `error` set on a malformed part or a cell beyond the limits.
bool scan_sheet_xml(std::string_view xml, const std::function<bool(std::size_t, std::string_view&)>& shared,
                    SheetCells& cells, std::string& error);

// Pushes every cell of the first worksheet of an Excel 2003 XML spreadsheet (types String,
// Number, DateTime, Boolean; Error is missing; a Number whose style shows a date is a
// date-time). Our own reader: the orcus version we build on aborts on some malformed files.
bool scan_xml2003(std::string_view xml, SheetCells& cells, std::string& error);

// Replaces the XML entities and character references of `s` (UTF-8 output).
std::string xml_unescape(std::string_view s);

}  // namespace vantorel
