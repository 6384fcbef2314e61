// Runs the GB18030/Big5 guess over files and counts the outcomes per folder.
// Usage: vantorel-charset-guess FOLDER...   (every regular file in each folder)
// Prints one line per folder: files, and how many came out GB18030, Big5, unsure, not Chinese.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "table/text/han_detect.h"

int main(int argc, char** argv) {
    using namespace vantorel;
    std::printf("%-28s %6s %8s %6s %7s %11s\n", "folder", "files", "GB18030", "Big5", "unsure", "not-Chinese");
    for (int a = 1; a < argc; ++a) {
        std::size_t counts[4] = {}, files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(argv[a])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const HanEvidence e = guess_han_codepage(bytes);
            ++files;
            switch (e.guess) {
                case HanGuess::Gb18030: ++counts[0]; break;
                case HanGuess::Big5: ++counts[1]; break;
                case HanGuess::Unsure: ++counts[2]; break;
                case HanGuess::NotChinese: ++counts[3]; break;
            }
        }
        std::printf("%-28s %6zu %8zu %6zu %7zu %11zu\n", std::filesystem::path(argv[a]).filename().string().c_str(),
                    files, counts[0], counts[1], counts[2], counts[3]);
    }
    return 0;
}
