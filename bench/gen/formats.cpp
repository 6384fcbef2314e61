/*
 * Writes generated records as delimited text or as a workbook. write_file picks the path by kind:
 * write_delimited assembles the whole text in memory as UTF-8, passes it through encode for
 * GB18030 and UTF-16, and writes the bytes in one go, while write_xlsx fills typed cells through
 * libxlsxwriter. Both write a header and then call make_row once per row, so equal generator
 * states give equal records in any kind. Errors travel back as text, and an empty string means
 * success.
 */
#include "bench/gen/formats.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <xlsxwriter.h>

#include <fstream>

namespace benchgen {
namespace {

void append_field(std::string_view text, char sep, std::string& out) {
    // The trigger set depends on the separator, so a comma stays unquoted in a tab file. Bytes of
    // multi-byte UTF-8 characters are 0x80 or above, so the search cannot match inside one, and a
    // full-width comma does not cause quoting.
    bool quote = text.find_first_of(std::string_view{sep == '\t' ? "\t\"\r\n" : ",\"\r\n"}) != std::string_view::npos;
    if (!quote) {
        out += text;
        return;
    }
    out.push_back('"');
    for (char c : text) {
        // Quotes inside a quoted field are doubled: a"b is written as "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode keeps Windows from expanding line feeds, which would change the LF kind and
    // shift UTF-16 code units.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return "cannot create " + path.string();
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show up only here; the stream is tested
    // afterwards.
    f.close();
    if (!f) return "cannot write " + path.string();
    return {};
}

// UTF-8 to UTF-16 code units through ICU (checks the input as it goes).
std::string to_utf16(std::string_view utf8, std::u16string& units) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    // The first pass has no destination and just measures. The overflow error it reports is
    // expected, while malformed UTF-8 gives a different error and ends the conversion.
    u_strFromUTF8(nullptr, 0, &len, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return u_errorName(err);
    units.resize(static_cast<std::size_t>(len));
    // ICU functions return at once if the status already holds a failure, so it must be reset
    // before the second pass.
    err = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), len, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
    if (U_FAILURE(err)) return u_errorName(err);
    return {};
}

std::string encode(FileKind kind, std::string_view utf8, std::string& out) {
    std::u16string units;
    if (auto e = to_utf16(utf8, units); !e.empty()) return "UTF-8 to UTF-16: " + e;
    if (kind == FileKind::Utf16Txt) {
        out.clear();
        out.reserve(2 + units.size() * 2);
        out += "\xFF\xFE";
        for (char16_t u : units) {
            // Low byte first whatever the host's byte order: 王 (U+738B) becomes 8B 73.
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
        return {};
    }
    // GB18030
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GB18030", &err);
    if (U_FAILURE(err)) return std::string("GB18030 converter: ") + u_errorName(err);
    int32_t need = ucnv_fromUChars(cnv, nullptr, 0, units.data(), static_cast<int32_t>(units.size()), &err);
    // Overflow is the normal result of measuring; any other failure stays in err and skips the
    // real conversion.
    if (err == U_BUFFER_OVERFLOW_ERROR) err = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(need));
    if (U_SUCCESS(err))
        ucnv_fromUChars(cnv, out.data(), need, units.data(), static_cast<int32_t>(units.size()), &err);
    // Closed before the error check so that both outcomes release the converter.
    ucnv_close(cnv);
    if (U_FAILURE(err)) return std::string("to GB18030: ") + u_errorName(err);
    return {};
}

std::string write_delimited(const FileSpec& plan, Rng& rng) {
    const char sep = plan.kind == FileKind::Utf16Txt ? '\t' : ',';
    const std::string_view eol = plan.kind == FileKind::Utf8Csv ? "\n" : "\r\n";
    const DateStyle style = plan.kind == FileKind::Gb18030Csv ? DateStyle::SlashShort : DateStyle::Iso;

    std::string text;
    // A rough guess of 128 bytes a row to limit regrowth; longer rows still fit.
    text.reserve(static_cast<std::size_t>(plan.rows) * 128 + 256);
    // The UTF-16 mark is added in encode instead, so no kind gets two.
    if (plan.kind == FileKind::Utf8BomCsv) text += "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < plan.layout.size(); ++i) {
        if (i) text.push_back(sep);
        append_field(col_name(plan.layout[i]), sep, text);
    }
    text += eol;

    Row row;
    std::string field;
    for (std::uint64_t r = 0; r < plan.rows; ++r) {
        make_row(rng, row);
        for (std::size_t i = 0; i < plan.layout.size(); ++i) {
            if (i) text.push_back(sep);
            field.clear();
            append_text(row, plan.layout[i], style, field);
            append_field(field, sep, text);
        }
        text += eol;
    }

    if (plan.kind == FileKind::Utf8Csv || plan.kind == FileKind::Utf8BomCsv) return write_bytes(plan.path, text);
    std::string encoded;
    if (auto e = encode(plan.kind, text, encoded); !e.empty()) return plan.path.string() + ": " + e;
    return write_bytes(plan.path, encoded);
}

std::string write_xlsx(const FileSpec& plan, Rng& rng) {
    lxw_workbook* wb = workbook_new(plan.path.string().c_str());
    if (!wb) return "cannot create " + plan.path.string();
    // A fixed creation time keeps the file the same from run to run.
    lxw_doc_properties props{};
    props.author = const_cast<char*>("财务部");
    props.created = 1767571200;  // 2026-01-05 00:00:00 UTC
    workbook_set_properties(wb, &props);

    lxw_worksheet* ws = workbook_add_worksheet(wb, "订单明细");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "0.00");
    lxw_format* date = workbook_add_format(wb);
    // A workbook stores dates as serial numbers; without this format they would show as plain
    // numbers.
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* wrap = workbook_add_format(wb);
    format_set_text_wrap(wrap);

    for (std::size_t c = 0; c < plan.layout.size(); ++c)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), std::string(col_name(plan.layout[c])).c_str(), bold);

    Row row;
    std::string field;
    for (std::uint64_t r = 0; r < plan.rows; ++r) {
        make_row(rng, row);
        // Row 0 holds the header, so records start at row 1.
        auto xr = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < plan.layout.size(); ++c) {
            auto xc = static_cast<lxw_col_t>(c);
            switch (plan.layout[c]) {
            case Col::Amount:
                worksheet_write_number(ws, xr, xc, static_cast<double>(row.amount_cents) / 100.0, money);
                break;
            case Col::Qty: worksheet_write_number(ws, xr, xc, row.qty, nullptr); break;
            case Col::Phone:  // typed in as a number, as most people do
                // Eleven digits fit exactly in a double, so the number keeps all of them.
                worksheet_write_number(ws, xr, xc, std::stod(row.phone), nullptr);
                break;
            case Col::Discount: worksheet_write_number(ws, xr, xc, row.discount_pct / 100.0, nullptr); break;
            case Col::Date: {
                lxw_datetime dt{row.date.year, row.date.month, row.date.day, 0, 0, 0.0};
                worksheet_write_datetime(ws, xr, xc, &dt, date);
                break;
            }
            case Col::Remark:
                // An empty remark leaves its cell unwritten.
                if (!row.remark.empty()) worksheet_write_string(ws, xr, xc, row.remark.c_str(), wrap);
                break;
            default:
                // Order and identity numbers have 18 characters, more than a double can hold
                // exactly, and codes can start with zeros, so these columns are written as
                // strings.
                field.clear();
                append_text(row, plan.layout[c], DateStyle::Iso, field);
                worksheet_write_string(ws, xr, xc, field.c_str(), nullptr);
            }
        }
    }
    // Closing is what assembles the file and frees the workbook with its sheet and formats, so
    // none of them may be used afterwards.
    lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) return plan.path.string() + ": " + lxw_strerror(err);
    return {};
}

}  // namespace

const char* extension_of(FileKind k) {
    switch (k) {
    case FileKind::Utf16Txt: return ".txt";
    case FileKind::Xlsx: return ".xlsx";
    // Covers the three comma-separated kinds.
    default: return ".csv";
    }
}

const char* kind_name(FileKind k) {
    switch (k) {
    case FileKind::Utf8Csv: return "utf8-csv";
    case FileKind::Utf8BomCsv: return "utf8-bom-csv";
    case FileKind::Gb18030Csv: return "gb18030-csv";
    case FileKind::Utf16Txt: return "utf16-txt";
    case FileKind::Xlsx: return "xlsx";
    }
    // Reached just for a value outside the enumerators.
    return "?";
}

std::string write_file(const FileSpec& plan, Rng& rng) {
    return plan.kind == FileKind::Xlsx ? write_xlsx(plan, rng) : write_delimited(plan, rng);
}

}  // namespace benchgen
