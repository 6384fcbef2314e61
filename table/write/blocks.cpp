/*
 * Packs the parts' rows in order into blocks, so a block may span parts and a part may span
 * blocks.
 */
#include "table/write/blocks.h"

namespace vantorel::write_detail {

std::vector<std::vector<RowSpan>> cut_blocks(const WritePlan& plan, std::size_t block_rows) {
    std::vector<std::vector<RowSpan>> spans(1);
    std::size_t in_block = 0, out_row = 2;
    for (const OutPart& part : plan.parts) {
        for (std::size_t r = 0, n = part.table->rows(); r < n;) {
            // With block_rows 8192, parts of 5000 and 6000 rows give takes of 5000, 3192, then
            // 2808.
            const std::size_t take = std::min(n - r, block_rows - in_block);
            spans.back().push_back(RowSpan{&part, r, r + take, out_row});
            r += take;
            out_row += take;
            in_block += take;
            if (in_block == block_rows) {
                // Opened at once, so rows that exactly fill a block leave an empty last one.
                spans.emplace_back();
                in_block = 0;
            }
        }
    }
    return spans;
}

}  // namespace vantorel::write_detail
