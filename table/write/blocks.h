// The block machinery that both writers share: the plan's rows cut into blocks, the tables of
// the parts read again when a block needs them, and blocks made on worker threads a few ahead
// and handed back in order, so the output is that of a row-by-row write. Blocks are built in
// a TextBlock, a growing buffer of output bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "table/worker.h"
#include "table/write/write.h"

namespace vantorel::write_detail {

// A growing block of output text.
class TextBlock {
public:
    void ensure(std::size_t n) {
        if (cap_ - len_ < n) grow(n);
    }
    char* tail() { return buf_.get() + len_; }
    void commit(std::size_t n) { len_ += n; }
    void put(char c) {
        ensure(1);
        buf_[len_++] = c;
    }
    void put(const char* p, std::size_t n) {
        ensure(n);
        if (n) std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    const char* data() const { return buf_.get(); }
    std::size_t size() const { return len_; }
    void clear() { len_ = 0; }
    void truncate(std::size_t n) { len_ = std::min(len_, n); }

private:
    void grow(std::size_t n) {
        const std::size_t cap = std::max({cap_ * 2, len_ + n, std::size_t{1} << 16});
        auto next = std::make_unique_for_overwrite<char[]>(cap);
        if (len_) std::memcpy(next.get(), buf_.get(), len_);
        buf_ = std::move(next);
        cap_ = cap;
    }
    std::unique_ptr<char[]> buf_;
    std::size_t len_ = 0, cap_ = 0;
};

// A run of rows of one part: rows [begin, end) of its table.
struct RowSpan {
    const OutPart* part;
    std::size_t begin, end;
    std::size_t first_row;         // output row (1-based, the names are row 1) of `begin`
    const Table* table = nullptr;  // the table with the part's cells, set as the block starts
    std::size_t offset = 0;        // the part's row that is row 0 of `table` (a piece read again)
};

// The plan's rows cut into blocks of `block_rows` rows, from one part or from several small ones.
std::vector<std::vector<RowSpan>> cut_blocks(const WritePlan& plan, std::size_t block_rows);

// The tables whose cells the blocks write. A part with `reload` is read again when the first
// block that needs it starts, whole or a piece at a time; each block holds the tables of its
// spans until it is written, so only the parts and pieces of the blocks in flight are in memory.
class PartTables {
public:
    // Points every span of a block at its table, a span that runs past the end of a piece cut
    // in two; `keep` holds the tables read again. False, with error() set, when a part cannot be
    // read again.
    bool resolve(std::vector<RowSpan>& spans, std::vector<std::shared_ptr<const Table>>& keep) {
        keep.clear();
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const OutPart& part = *spans[i].part;
            if (!part.reload) {
                spans[i].table = part.table;
                continue;
            }
            const std::size_t begin = spans[i].begin;
            if (&part != last_part_ || begin < last_.first_row || begin >= last_.first_row + last_.table->rows()) {
                last_part_ = nullptr;
                last_ = {};
                last_ = part.reload(begin, error_);
                if (!last_.table) return false;
                if (begin < last_.first_row || begin >= last_.first_row + last_.table->rows()) {
                    error_ = "导出时再次读取源文件失败：读到的行与要写的行不符";
                    return false;
                }
                last_part_ = &part;
            }
            const std::size_t end = last_.first_row + last_.table->rows();
            if (spans[i].end > end) {
                RowSpan rest = spans[i];
                rest.first_row += end - begin;
                rest.begin = end;
                spans[i].end = end;
                spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
            }
            if (keep.empty() || keep.back() != last_.table) keep.push_back(last_.table);
            spans[i].table = last_.table.get();
            spans[i].offset = last_.first_row;
        }
        return true;
    }
    const std::string& error() const { return error_; }

private:
    const OutPart* last_part_ = nullptr;
    TablePiece last_;
    std::string error_;
};

enum class BlocksEnd { Done, Stopped, RereadFailed };

// Makes the blocks on worker threads, a few ahead, and hands them to `take` in order on this
// thread, so the output is that of a row-by-row write. `make(spans, reuse)` gives a block,
// filling the memory of a written one; `take(block)` false stops. RereadFailed: a part could
// not be read again (tables.error() says why).
template <class Block, class Make, class Take>
BlocksEnd ordered_blocks(std::vector<std::vector<RowSpan>>& spans, PartTables& tables, const Make& make, Take&& take) {
    const std::size_t ahead = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<Block> spare;  // written blocks, reused so their memory is touched once
    std::deque<std::future<Block>> pending;  // waited for on every way out (by its destructor)
    std::size_t next = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        while (next < spans.size() && pending.size() < ahead) {
            std::vector<RowSpan>* block_spans = &spans[next++];
            std::vector<std::shared_ptr<const Table>> keep;
            if (!tables.resolve(*block_spans, keep)) return BlocksEnd::RereadFailed;
            Block reuse;
            if (!spare.empty()) {
                reuse = std::move(spare.back());
                spare.pop_back();
            }
            pending.push_back(start_task([&make, block_spans, b = std::move(reuse), keep = std::move(keep)]() mutable {
                return make(*block_spans, std::move(b));
            }));
        }
        Block block = get_beating(pending.front());
        pending.pop_front();
        if (!take(block)) return BlocksEnd::Stopped;
        spare.push_back(std::move(block));
    }
    return BlocksEnd::Done;
}

}  // namespace vantorel::write_detail
