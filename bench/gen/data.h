// Realistic order records for the benchmark data: Chinese names and regions, identity card
// numbers with their check character, phone numbers, order numbers, codes with leading
// zeros, amounts, dates and free text. Everything comes from one seeded generator, so the
// same seed gives the same records on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace benchgen {

// splitmix64: small, fast, and the same sequence on every platform and compiler
// (std:: distributions are not, so they are not used anywhere here).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n > 0 (the tiny modulo bias does not matter for test data).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    bool chance(std::uint32_t per_thousand) { return below(1000) < per_thousand; }

private:
    std::uint64_t state_;
};

std::uint64_t seed_of(std::string_view scenario, std::uint64_t file_index);

// The columns a source file can have. The first ten are in every file; the last three
// are optional and differ between files.
enum class Col : std::uint8_t {
    OrderNo,   // 订单号: 18 digits
    Name,      // 姓名
    IdNo,      // 身份证号: 18 characters, the last one a digit or X
    Phone,     // 手机号: 11 digits
    Region,    // 地区
    Code,      // 商品编码: six digits with leading zeros
    Amount,    // 金额: two decimals
    Qty,       // 数量
    Date,      // 下单日期
    Remark,    // 备注: free text, sometimes with commas, quotes and line breaks
    Postcode,  // 邮编 (optional): six digits, some with a leading zero
    Clerk,     // 业务员 (optional)
    Discount,  // 折扣 (optional)
};
inline constexpr int kCoreCols = 10;
inline constexpr int kAllCols = 13;

std::string_view col_name(Col c);

struct Date {
    int year, month, day;
};

// One record. The strings are reused from row to row, so making a row allocates nothing
// once the first rows have been made.
struct Row {
    std::string order_no, name, id_no, phone, region, code, amount, remark, postcode, clerk;
    long long amount_cents = 0;
    int qty = 0;
    Date date{};
    int discount_pct = 100;  // 85 means 0.85
};

void make_row(Rng& rng, Row& row);

// How a date is spelled in a text file.
enum class DateStyle : std::uint8_t {
    Iso,        // 2026-03-07
    SlashShort  // 2026/3/7, as spreadsheet programs in a Chinese locale save it
};

// Appends the text of column `c` of `row` (unquoted).
void append_text(const Row& row, Col c, DateStyle style, std::string& out);

// The column layout of one file: the core columns in a file-specific order plus a few
// optional ones. File 0 of a scenario keeps the plain order.
std::vector<Col> layout_for(Rng& rng, std::uint64_t file_index, int optional_count);

}  // namespace benchgen
