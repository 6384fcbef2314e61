// A fresh, empty folder under the system's temporary folder, unique to this run, so tests of
// several builds running at the same time never share files.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace vantorel::testing {

inline std::filesystem::path unique_temp_dir(const std::string& prefix) {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<unsigned long long>(rd()) << 32) ^ rd());
    for (;;) {
        const auto dir = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(gen() % 1000000000ULL));
        if (std::filesystem::create_directories(dir)) return dir;
    }
}

}  // namespace vantorel::testing
