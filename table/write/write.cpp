/*
 * Drives a table write from the size check to the commit and holds small helpers for plans, text
 * lengths and column names. write_table refuses an oversized xlsx plan, opens the temporary
 * output, hands it to one format writer and commits only after that writer succeeds. A return or
 * exception before the commit destroys the uncommitted output, which leaves the target untouched.
 */
#include "table/write/write.h"

#include <new>

#include "table/write/writers.h"

namespace vantorel {

namespace fs = std::filesystem;
using namespace write_detail;

std::size_t WritePlan::rows() const {
    std::size_t n = 0;
    for (const auto& p : parts) n += p.table->rows();
    return n;
}

WritePlan WritePlan::of(const Table& table) {
    WritePlan plan;
    OutPart part;
    part.table = &table;
    const std::vector<KindVote> votes = vote_all_columns(table);
    for (std::size_t c = 0; c < table.cols(); ++c) {
        plan.columns.push_back(OutColumn{table.names()[c], CellForm::Natural, votes[c].result()});
        part.cols.push_back(static_cast<std::int32_t>(c));
    }
    plan.parts.push_back(std::move(part));
    return plan;
}

// "é" (two bytes) counts 1 and a four-byte emoji counts 2, so the result never exceeds the byte
// count.
std::size_t utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a character
        if (c >= 0xF0) ++n;           // four-byte sequences need a surrogate pair
    }
    return n;
}

// The letters form a base 26 without a zero digit, hence the decrement before each division: 27
// becomes 28, gives 'B' and leaves 1, which gives 'A', so "AB".
std::string column_letters(std::size_t col) {
    std::string s;
    ++col;
    while (col) {
        --col;
        s.insert(s.begin(), static_cast<char>('A' + col % 26));
        col /= 26;
    }
    return s;
}

std::optional<OutFormat> out_format(std::string_view text) {
    if (text == "csv") return OutFormat::Csv;
    if (text == "txt") return OutFormat::Txt;
    if (text == "xlsx" || text == "xls") return OutFormat::Xlsx;
    return std::nullopt;
}

WriteResult write_table(const WritePlan& plan, OutFormat format, const fs::path& target) {
    try {
        if (format == OutFormat::Xlsx) {
            // Checked before the output exists, so an oversized plan creates no temporary file.
            WriteResult size = check_sheet_size(plan);
            if (!size.ok()) return size;
        }
        Output out_file(target);
        WriteResult r = out_file.open();
        if (!r.ok()) return r;
        switch (format) {
            case OutFormat::Csv: r = write_delimited(plan, ',', true, out_file); break;
            case OutFormat::Txt: r = write_delimited(plan, '\t', false, out_file); break;
            case OutFormat::Xlsx: r = write_xlsx(plan, out_file); break;
        }
        if (!r.ok()) return r;
        return out_file.commit();
    } catch (const std::bad_alloc&) {
        return failure("内存不足，无法写入 " + u8(target));
    } catch (const std::exception& e) {
        return failure("无法写入 " + u8(target) + "：" + e.what());
    }
}

}  // namespace vantorel
