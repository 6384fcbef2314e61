// table/xlsx/: reading xlsx workbooks (and Excel 2003 XML, which shares the XML scanner). Open
// workbook_xlsx.cpp first: read_xlsx finds the parts of the package (zip_reader.h; entries
// inflated by zip_inflate.cpp), reads the workbook, shared strings and styles with the XML
// scanner (xml_scan.h) and the first worksheet with this file's sheet scanner. Cells go into
// table/workbook/workbook_cells.h, which the xls reader shares.
//
// The cells of a worksheet part (xlsx), and the first worksheet of an Excel 2003 XML
// spreadsheet, read by our own scanner.
#pragma once

#include <cstddef>
#include <type_traits>
#include <string>
#include <string_view>

#include "table/workbook/workbook_cells.h"
#include "table/xlsx/xml_scan.h"

namespace vantorel {

// Gives shared string `index`, or false when the table has no such string. The text given must
// stay until the cells are built. A reference to the caller's function (called once per cell,
// so no std::function): the function must outlive the lookup.
class SharedLookup {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SharedLookup>>>
    SharedLookup(const F& f)
        : fn_(&f), call_([](const void* fn, std::size_t i, std::string_view& s) {
              return static_cast<bool>((*static_cast<const F*>(fn))(i, s));
          }) {}
    bool operator()(std::size_t i, std::string_view& s) const { return call_(fn_, i, s); }

private:
    const void* fn_;
    bool (*call_)(const void*, std::size_t, std::string_view&);
};

// The cells of a worksheet part, pushed a run of rows at a time: the scan may stop at the start
// of a row and go on from there at the next call.
class SheetScanner {
public:
    // `xml`, `shared` and `cells` must outlive the scanner.
    SheetScanner(std::string_view xml, const SharedLookup& shared, SheetCells& cells,
                 std::string_view part = "xl/worksheets/sheet1.xml");

    enum class Step { Paused, Done, Failed };
    // Pushes cells up to the end of the part, or, once `pause_after` cells have been pushed in
    // this call, up to the start of the next row (Paused). Failed, with error() set (naming the
    // part), on a part cut short or malformed, a cell beyond the limits, or a cell naming a
    // shared string that does not exist.
    Step scan(std::size_t pause_after = static_cast<std::size_t>(-1));
    const std::string& error() const { return error_; }

private:
    XmlCursor cur_;
    const SharedLookup& shared_;
    SheetCells& cells_;
    std::string part_;
    std::string error_;
    std::string_view root_;
    bool root_closed_ = false, data_open_ = false, any_row_ = false;
    std::size_t row_ = 0, next_col_ = 0;
    std::string v_store_, text_;
};

// Pushes every cell of the worksheet part `part`. False with `error` set (naming the part) on a
// part cut short or malformed, a cell beyond the limits, or a cell naming a shared string
// that does not exist.
bool scan_sheet_xml(std::string_view xml, const SharedLookup& shared, SheetCells& cells, std::string& error,
                    std::string_view part = "xl/worksheets/sheet1.xml");

// Pushes every cell of the first worksheet of an Excel 2003 XML spreadsheet (types String,
// Number, DateTime, Boolean; Error is missing; a Number whose style shows a date is a
// date-time).
bool scan_xml2003(std::string_view xml, SheetCells& cells, std::string& error);


}  // namespace vantorel
