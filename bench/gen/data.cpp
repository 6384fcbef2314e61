/*
 * Builds synthetic order records and column layouts from a seed. seed_of turns a scenario name and
 * file index into the starting state of an Rng, layout_for picks one file's column order, make_row
 * fills a Row from the tables below, and append_text spells one column of that Row. Random values
 * come from the Rng the caller passes in, so the output depends on the exact sequence of draws:
 * adding, removing or reordering a draw, or resizing a table, changes what follows.
 */
#include "bench/gen/data.h"

#include <algorithm>
#include <cstdio>

namespace benchgen {
namespace {

// Common surnames, a few compound ones, and one written with a character beyond the basic
// plane (it needs four bytes in GB18030 and UTF-8 and a surrogate pair in UTF-16).
constexpr std::array<std::string_view, 72> kSurnames = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡",
    "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹",
    "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏",
    "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金",
    "石", "廖", "贾", "夏", "韦", "方", "白", "欧阳", "司马", "诸葛", "上官", "\xF0\xA0\xAE\xB7"};
// Index of the last surname. make_name also uses it as the exclusive bound for ordinary draws, so
// the rare entry must stay at the end.
constexpr int kRareSurname = 71;

// The declared size has to match the entries: missing ones would become empty views and shorten
// some names.
constexpr std::array<std::string_view, 80> kGiven = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明",
    "超", "霞", "平", "刚", "华", "建", "国", "红", "玉", "兰", "英", "梅", "鹏", "飞", "宇", "浩",
    "然", "子", "涵", "欣", "怡", "梓", "轩", "诺", "思", "雨", "晨", "博", "文", "佳", "琪", "雪",
    "俊", "凯", "鑫", "婷", "倩", "颖", "峰", "斌", "辉", "琳", "慧", "晶", "燕", "玲", "亮", "龙",
    "海", "波", "宁", "瑶", "蕾", "萍", "翔", "嘉", "喆", "堃", "昊", "淼", "珺", "彧", "祎", "昱"};

struct Region {
    std::string_view text;       // the city, as the 地区 column shows it
    std::string_view id_prefix;  // first six characters of identity card numbers issued there
    std::string_view postcode;
};
// Prefixes and postcodes are text because some postcodes start with a zero, such as 050000.
constexpr std::array<Region, 32> kRegions = {{
    {"北京市", "110101", "100010"},
    {"上海市", "310115", "200120"},
    {"天津市", "120101", "300041"},
    {"重庆市", "500103", "400010"},
    {"广州市", "440106", "510000"},
    {"深圳市", "440304", "518000"},
    {"杭州市", "330106", "310000"},
    {"宁波市", "330203", "315000"},
    {"南京市", "320102", "210000"},
    {"苏州市", "320505", "215000"},
    {"成都市", "510104", "610000"},
    {"武汉市", "420102", "430000"},
    {"长沙市", "430102", "410000"},
    {"郑州市", "410102", "450000"},
    {"石家庄市", "130102", "050000"},
    {"济南市", "370102", "250000"},
    {"青岛市", "370202", "266000"},
    {"厦门市", "350203", "361000"},
    {"西安市", "610102", "710000"},
    {"沈阳市", "210102", "110000"},
    {"长春市", "220102", "130000"},
    {"哈尔滨市", "230102", "150000"},
    {"合肥市", "340102", "230000"},
    {"南昌市", "360102", "330000"},
    {"太原市", "140105", "030000"},
    {"呼和浩特市", "150102", "010000"},
    {"南宁市", "450102", "530000"},
    {"昆明市", "530102", "650000"},
    {"贵阳市", "520102", "550000"},
    {"乌鲁木齐市", "650102", "830000"},
    {"海口市", "460105", "570000"},
    {"银川市", "640104", "750000"},
}};

constexpr std::array<int, 31> kPhonePrefixes = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 150,
                                                151, 152, 153, 155, 156, 157, 158, 159, 166, 173, 177,
                                                180, 181, 182, 183, 186, 187, 188, 189, 199};

// Free text as people type it into a remark cell: Chinese and ASCII commas, quotes, line breaks.
constexpr std::array<std::string_view, 12> kRemarks = {
    "请尽快发货",
    "周末送货，工作日不在家",
    "客户要求: 开发票, 抬头为公司全称",
    "包装上请注明\"易碎\"",
    "地址变更：\n新地址见附件",
    "退货, 原因: \"尺码不合适\"\n已联系快递",
    "VIP客户",
    "备用电话 021-64370000",
    "分两次发货,第一批已发出",
    "\"加急\"",
    "赠品：保温杯×1, 手提袋×2",
    "发票已开\r\n随货寄出",
};

// Indexed by the numeric value of Col, so the order must follow the enum.
constexpr std::array<std::string_view, kAllCols> kColNames = {
    "订单号", "姓名", "身份证号", "手机号", "地区", "商品编码", "金额",
    "数量",   "下单日期", "备注", "邮编", "业务员", "折扣"};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Months count from 1; any m outside 1 to 12 would index past the table.
int month_days(int y, int m) {
    static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[m - 1];
}

// The day is drawn last because its bound depends on year and month. The years run from first_year
// to first_year + years - 1, so (2025, 2) gives 2025 or 2026.
Date random_date(Rng& rng, int first_year, int years) {
    Date d;
    d.year = first_year + static_cast<int>(rng.below(static_cast<std::uint32_t>(years)));
    d.month = 1 + static_cast<int>(rng.below(12));
    d.day = 1 + static_cast<int>(rng.below(static_cast<std::uint32_t>(month_days(d.year, d.month))));
    return d;
}

void append_digits(Rng& rng, int count, std::string& out) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + rng.below(10)));
}

// Pads with zeros to at least `width` and does not cut longer numbers: 7 with width 2 gives "07",
// 120 gives "120".
void append_num(long long v, int width, std::string& out) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    out.append(buf, static_cast<std::size_t>(n));
}

void make_name(Rng& rng, std::string& out) {
    out.clear();
    // About one name in five thousand has the rare surname.
    std::size_t s = rng.chance(1) && rng.below(5) == 0 ? kRareSurname : rng.below(kRareSurname);
    out.append(kSurnames[s]);
    // Six names in ten get two given characters, the others one; the same character may be drawn
    // twice.
    int given = rng.below(10) < 6 ? 2 : 1;
    for (int i = 0; i < given; ++i) out.append(kGiven[rng.below(kGiven.size())]);
}

// GB 11643: weights 2^(17-i) mod 11; the check character is "10X98765432"[sum mod 11].
char id_check(std::string_view first17) {
    static constexpr int w[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    // Needs at least 17 characters, all digits. For prefix 110101, date 20000101 and digits 000
    // the sum is 43, 43 mod 11 is 10, and index 10 picks '2'.
    for (int i = 0; i < 17; ++i) sum += (first17[static_cast<std::size_t>(i)] - '0') * w[i];
    return "10X98765432"[sum % 11];
}

}  // namespace

std::uint64_t seed_of(std::string_view scenario, std::uint64_t file_index) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : scenario) h = (h ^ c) * 1099511628211ull;
    // The multiplier is odd, so different file indexes give different seeds within a scenario;
    // index 0 leaves the hash as it is.
    return h ^ (file_index * 0x9E3779B97F4A7C15ull);
}

std::string_view col_name(Col c) { return kColNames[static_cast<std::size_t>(c)]; }

void make_row(Rng& rng, Row& r) {
    // One draw supplies city, identity prefix and postcode, so the three agree within a record.
    const Region& reg = kRegions[rng.below(kRegions.size())];
    r.date = random_date(rng, 2025, 2);

    r.order_no.clear();
    append_num(r.date.year * 10000 + r.date.month * 100 + r.date.day, 8, r.order_no);
    append_digits(rng, 10, r.order_no);

    make_name(rng, r.name);

    r.id_no.assign(reg.id_prefix);
    // Birth years run from 1950 to 2005. Six prefix characters, eight for the date and three more
    // digits make the 17 that id_check reads.
    Date birth = random_date(rng, 1950, 56);
    append_num(birth.year * 10000 + birth.month * 100 + birth.day, 8, r.id_no);
    append_digits(rng, 3, r.id_no);
    r.id_no.push_back(id_check(r.id_no));

    r.phone.clear();
    append_num(kPhonePrefixes[rng.below(kPhonePrefixes.size())], 3, r.phone);
    append_digits(rng, 8, r.phone);

    r.region.assign(reg.text);
    r.postcode.assign(reg.postcode);

    r.code.clear();
    // Five codes in six are below 100000 and so start with a zero: 42 becomes "000042".
    append_num(rng.below(120000), 6, r.code);

    // From 1.00 to 9999.99. The text is built from whole cents, so no floating-point rounding
    // enters: 100005 gives "1000.05".
    r.amount_cents = 100 + rng.below(999900);
    r.amount.clear();
    append_num(r.amount_cents / 100, 1, r.amount);
    r.amount.push_back('.');
    append_num(r.amount_cents % 100, 2, r.amount);

    // Nine rows in ten have a quantity from 1 to 9, the rest from 1 to 200.
    r.qty = 1 + static_cast<int>(rng.below(rng.chance(900) ? 9 : 200));
    r.discount_pct = 70 + 5 * static_cast<int>(rng.below(6));  // 0.7 to 0.95

    r.remark.clear();
    if (rng.chance(100)) r.remark.assign(kRemarks[rng.below(kRemarks.size())]);

    // The clerk is drawn even if the file has no such column, so a layout does not alter the
    // records that follow.
    make_name(rng, r.clerk);
}

void append_text(const Row& r, Col c, DateStyle style, std::string& out) {
    switch (c) {
    case Col::OrderNo: out += r.order_no; break;
    case Col::Name: out += r.name; break;
    case Col::IdNo: out += r.id_no; break;
    case Col::Phone: out += r.phone; break;
    case Col::Region: out += r.region; break;
    case Col::Code: out += r.code; break;
    case Col::Amount: out += r.amount; break;
    case Col::Qty: append_num(r.qty, 1, out); break;
    case Col::Date:
        if (style == DateStyle::Iso) {
            append_num(r.date.year, 4, out);
            out.push_back('-');
            append_num(r.date.month, 2, out);
            out.push_back('-');
            append_num(r.date.day, 2, out);
        } else {
            append_num(r.date.year, 4, out);
            out.push_back('/');
            append_num(r.date.month, 1, out);
            out.push_back('/');
            append_num(r.date.day, 1, out);
        }
        break;
    case Col::Remark: out += r.remark; break;
    case Col::Postcode: out += r.postcode; break;
    case Col::Clerk: out += r.clerk; break;
    case Col::Discount:
        // Drops the trailing zero: 70 becomes "0.7" while 85 becomes "0.85". This fits the 70 to
        // 95 that make_row sets.
        if (r.discount_pct % 10 == 0) {
            out += "0.";
            append_num(r.discount_pct / 10, 1, out);
        } else {
            out += "0.";
            append_num(r.discount_pct, 2, out);
        }
        break;
    }
}

std::vector<Col> layout_for(Rng& rng, std::uint64_t file_index, int optional_count) {
    std::vector<Col> cols;
    for (int i = 0; i < kCoreCols; ++i) cols.push_back(static_cast<Col>(i));
    // File 0 takes no draws in this function, neither here nor for the optional positions below.
    if (file_index != 0) {
        // Fisher-Yates with our own generator; about one file in four keeps the plain order.
        if (rng.below(4) != 0) {
            for (std::size_t i = cols.size() - 1; i > 0; --i)
                std::swap(cols[i], cols[rng.below(static_cast<std::uint32_t>(i + 1))]);
        }
    }
    // Optional columns: a rotating choice so that neighbouring files differ.
    for (int k = 0; k < optional_count; ++k) {
        // With two optional columns, file 1 gets Col values 11 and 12 and file 2 gets 12 and 10.
        // Up to three are distinct; a fourth would repeat the first.
        auto opt = static_cast<Col>(kCoreCols + (file_index + static_cast<std::uint64_t>(k)) % 3);
        // Place each at a file-specific position.
        std::size_t pos = file_index == 0 ? cols.size() : rng.below(static_cast<std::uint32_t>(cols.size() + 1));
        cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(pos), opt);
    }
    return cols;
}

}  // namespace benchgen
