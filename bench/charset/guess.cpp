// Runs the legacy text guess over files and counts the outcomes per folder.
// Usage: vantorel-charset-guess FOLDER...   (every regular file in each folder)
// Prints one line per folder: files, and how many came out GB18030, Big5, Big5-HKSCS, Japanese,
// Korean, unsure, not Chinese, and how many were refused as looking Japanese or Korean.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "table/text/han_detect.h"

int main(int argc, char** argv) {
    using namespace vantorel;
    const char* heads[] = {"unsure", "GB18030", "Big5", "not-Chin", "HKSCS", "Japanese", "Korean", "looks-JP", "looks-KR"};
    std::printf("%-28s %6s", "folder", "files");
    for (const char* h : heads) std::printf(" %8s", h);
    std::printf("\n");
    for (int a = 1; a < argc; ++a) {
        std::size_t counts[9] = {}, files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(argv[a])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const HanEvidence e = guess_han_codepage(bytes);
            ++counts[static_cast<int>(e.guess)];
            if (std::getenv("GUESS_TRACE"))  // the evidence of every file
                std::printf("  %s %d: chars %zu gb %zu/%zu big5 %zu/%zu/%zu hk %zu jp(%u) %zu/%zu/%zu kr %zu/%zu/%zu\n",
                            entry.path().filename().string().c_str(), static_cast<int>(e.guess), e.chars, e.gb_common,
                            e.gb_odd, e.big5_chars, e.big5_common, e.big5_odd, e.hkscs_area, e.jp_codepage, e.jp_chars,
                            e.jp_good, e.jp_odd, e.kr_chars, e.kr_good, e.kr_odd);
            ++files;
        }
        std::printf("%-28s %6zu", std::filesystem::path(argv[a]).filename().string().c_str(), files);
        for (const std::size_t c : counts) std::printf(" %8zu", c);
        std::printf("\n");
    }
    return 0;
}
