// Micro-benchmarks of the reading and writing loops, on generated order records.
//
//   cmake -S . -B build -G Ninja -DVANTOREL_BENCH=ON && cmake --build build -j2 --target vantorel-micro
//   build/bench/micro/vantorel-micro [--benchmark_filter=Tokenizer]
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "table/text/decode.h"
#include "table/readers.h"
#include "table/table.h"
#include "table/text/tokenizer.h"
#include "table/write/write.h"

namespace {

using namespace vantorel;

// Deterministic csv text shaped like the end-to-end data: names, 18-digit numbers, phone
// numbers, codes with leading zeros, amounts, dates, and now and then a quoted remark.
std::string sample_csv(std::size_t rows) {
    // One name holds a character beyond the basic plane, so the decoding benchmarks also meet
    // four-byte GB18030 sequences and surrogate pairs.
    static const char* names[] = {"张伟", "王芳", "欧阳娜娜", "李静", "司马光", "刘洋", "陈𠀋明", "赵磊"};
    static const char* regions[] = {"北京市", "上海市", "广东省深圳市", "浙江省杭州市", "四川省成都市"};
    std::string s = "订单号,姓名,身份证号,手机号,地区,商品编码,金额,数量,下单日期,备注\n";
    // The fixed starting value makes the text the same in each run. It must not be zero, because
    // xorshift would then return zero forever.
    std::uint64_t x = 88172645463325252ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    char line[512];
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint64_t a = next(), b = next();
        // About one row in ten gets a remark with a comma and doubled quotes, and one in ten a
        // line break inside quotes, so a record can span two lines.
        const char* remark = (a % 10 == 0) ? "\"加急, 请\"\"尽快\"\"发货\"" : ((a % 10 == 1) ? "\"第一行\n第二行\"" : "");
        // The fields are all derived from a and b. The modulo on each number matches its width;
        // codes stay below 1000, so 42 prints as "000042", and days stop at 28 to be valid in any
        // month.
        std::snprintf(line, sizeof line, "%018llu,%s,11010519%08llu%c,1%010llu,%s,%06llu,%llu.%02llu,%llu,2026-%02llu-%02llu,%s\n",
                      static_cast<unsigned long long>(a % 1000000000000000000ull), names[a % 8],
                      static_cast<unsigned long long>(b % 100000000ull), (b % 11 == 0) ? 'X' : '0' + static_cast<char>(b % 10),
                      static_cast<unsigned long long>(b % 10000000000ull), regions[b % 5],
                      static_cast<unsigned long long>(a % 1000), static_cast<unsigned long long>(a % 100000),
                      static_cast<unsigned long long>(b % 100), static_cast<unsigned long long>(1 + a % 20),
                      static_cast<unsigned long long>(1 + b % 12), static_cast<unsigned long long>(1 + a % 28), remark);
        s += line;
    }
    return s;
}

const std::string& csv_text() {
    // Built on first use and shared by the benchmarks, which copy it before handing it to code
    // that needs a buffer of its own.
    static const std::string s = sample_csv(50000);
    return s;
}

std::string convert(const std::string& utf8, const char* to) {
    UErrorCode err = U_ZERO_ERROR;
    // Four output bytes per input byte is ample for both target encodings; the string is cut to
    // the real length afterwards. Failure returns an empty string.
    std::string out(utf8.size() * 4 + 16, '\0');
    const int32_t n = ucnv_convert(to, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void BM_Tokenizer(benchmark::State& state) {
    const std::string& src = csv_text();
    std::string buf;
    std::vector<Field> fields;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made while the clock is stopped, so the figure covers tokenizing alone.
        buf = src;  // quoted fields are unescaped in place
        state.ResumeTiming();
        Tokenizer tok(buf.data(), 0, buf.size(), ',', false, 16384);
        while (tok.next(fields) == TokStatus::Record) ++records;
        // Makes the count observable, so the compiler cannot drop the loop as dead work.
        benchmark::DoNotOptimize(records);
    }
    // Total bytes over all iterations, from which the library derives throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond);

// Tokenizer plus the table: every field becomes a cell.
void BM_ReadDelimited(benchmark::State& state) {
    const std::string& src = csv_text();
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = src;
        state.ResumeTiming();
        // The copy is moved in, so the timed part does not include duplicating the text at the
        // call.
        ReadResult r = read_delimited_bytes(std::move(copy), Separator::Comma, Parser::Fast, Decoding::Default, 0,
                                            HeaderMode::Infer);
        if (!r.table) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ReadDelimited)->Unit(benchmark::kMillisecond);

void BM_Utf8Validate(benchmark::State& state) {
    const std::string& src = csv_text();
    // Validation leaves the text unchanged, so the shared string can be used without a copy or a
    // pause.
    for (auto _ : state) benchmark::DoNotOptimize(valid_utf8(src));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Utf8Validate)->Unit(benchmark::kMillisecond);

void BM_DecodeGb18030(benchmark::State& state) {
    // Converted once, before the timed loop.
    const std::string src = convert(csv_text(), "GB18030");
    if (src.empty()) {
        state.SkipWithError("no GB18030 converter");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy makes each pass start from GB18030 bytes, whatever the decoder leaves in
        // the buffer.
        std::string buf = src;
        state.ResumeTiming();
        Decoded d = decode_default(buf);  // fails UTF-8 validation, then converts
        if (!d.ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(buf);
    }
    // Counts bytes of the GB18030 input, not of the UTF-8 result, which matters when comparing
    // rates with the UTF-8 benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_DecodeGb18030)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf16(benchmark::State& state) {
    // Naming the byte order makes ICU leave out the byte-order mark, so it is put in front here.
    const std::string src = "\xFF\xFE" + convert(csv_text(), "UTF-16LE");
    for (auto _ : state) {
        state.PauseTiming();
        std::string buf = src;
        state.ResumeTiming();
        Decoded d = decode_utf16(buf);
        if (!d.ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_DecodeUtf16)->Unit(benchmark::kMillisecond);

// The writers' cell loops, on a table read from the sample (rows = state.range(0)).
void write_bench(benchmark::State& state, OutFormat format, const char* name) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    // Reading happens once, outside the loop, so the timing covers write_table and its file
    // output.
    ReadResult r = read_delimited_bytes(sample_csv(rows), Separator::Comma, Parser::Fast, Decoding::Default, 0,
                                        HeaderMode::Infer);
    if (!r.table) {
        state.SkipWithError("read failed");
        return;
    }
    const WritePlan plan = WritePlan::of(*r.table);
    // Each iteration writes to this same path, and the file is removed after the loop.
    const auto target = std::filesystem::temp_directory_path() / name;
    for (auto _ : state) {
        WriteResult w = write_table(plan, format, target);
        if (!w.ok()) state.SkipWithError(w.error.c_str());
    }
    std::error_code ec;
    // The error_code overload does not throw, so a failed removal does not end the run.
    std::filesystem::remove(target, ec);
    // Items are cells: 50000 rows of the sample's ten columns count as 500000 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows * r.table->cols()));
}

void BM_WriteCsv(benchmark::State& state) { write_bench(state, OutFormat::Csv, "vantorel-micro.csv"); }
// The Arg value arrives as state.range(0), the row count.
BENCHMARK(BM_WriteCsv)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_WriteXlsx(benchmark::State& state) { write_bench(state, OutFormat::Xlsx, "vantorel-micro.xlsx"); }
// Fewer rows than for csv, but the rate is per cell, so the two figures can still be compared.
BENCHMARK(BM_WriteXlsx)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the --benchmark_ flags and runs what the BENCHMARK lines registered.
BENCHMARK_MAIN();
