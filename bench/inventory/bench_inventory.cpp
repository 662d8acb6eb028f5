// ListFiles against the floor it cannot beat (one readdir + fstatat pass), and the
// manifest text built from a listing of the same size.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app_xml_writer.h"
#include "file_inventory.h"

namespace {

constexpr int kFileCount = 20000;

// A folder of small files made once per run and removed at exit.
class SourceFolder {
public:
    // The function's static is built on the first call and destroyed at normal exit. The
    // benchmarks call this before their timed loops, so that writing the files is not measured.
    static const std::string& Path() {
        static const SourceFolder folder;
        return folder.m_path;
    }

private:
    SourceFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ferrowind-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer, so pattern holds the real path
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
        const char* const extensions[] = {".dll", ".exe", ".dat", ".pak", ""};
        char name[64];
        for (int i = 0; i < kFileCount; ++i) {
            // 7919 shares no factor with 20000, so the product modulo the count runs through each
            // number once, out of order: i = 1 gives Module_07919.exe, i = 3 gives 23757 % 20000,
            // Module_03757.pak. A count divisible by 7919 would repeat numbers.
            std::snprintf(name, sizeof name, "/Module_%05d%s", (i * 7919) % kFileCount,
                          extensions[i % 5]);
            // The temporary stream closes at the end of the statement, so no more than one file is
            // open at a time.
            std::ofstream(m_path + name, std::ios::binary) << "payload " << i;
        }
    }

    ~SourceFolder() {
        std::error_code ignored;  // a leftover temp folder is harmless for a benchmark
        std::filesystem::remove_all(m_path, ignored);
    }

    std::string m_path;
};

void BM_ListFiles(benchmark::State& state) {
    const std::string& directory = SourceFolder::Path();
    for (auto _ : state) {
        std::vector<ferrowind::CLocalFileInfo> files = ferrowind::ListFiles(directory);
        // A listing that drops files would look fast, so the count is checked in every iteration.
        if (files.size() != static_cast<std::size_t>(kFileCount))
            state.SkipWithError("ListFiles missed files");
        benchmark::DoNotOptimize(files.data());
    }
    // The three benchmarks count the same number of items per iteration, which makes their items
    // per second comparable.
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);

void BM_PlainReaddirStat(benchmark::State& state) {
    const std::string& directory = SourceFolder::Path();
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::int64_t>> seen;
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) {
            state.SkipWithError("opendir failed");
            break;
        }
        const int dirFd = ::dirfd(dir);
        while (const dirent* item = ::readdir(dir)) {
            // Names are resolved against the open directory, without building a full path for
            // each; flag 0 follows symbolic links. The descriptor belongs to dir, and closedir
            // closes it.
            struct stat info {};
            if (::fstatat(dirFd, item->d_name, &info, 0) == 0)
                seen.emplace_back(item->d_name, info.st_mtim.tv_sec);
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(seen.data());
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_PlainReaddirStat)->Unit(benchmark::kMillisecond);

void BM_AppXmlText(benchmark::State& state) {
    // Listed once, outside the loop: only the building of the text is timed.
    const std::vector<ferrowind::CLocalFileInfo> inventory =
        ferrowind::ListFiles(SourceFolder::Path());
    const ferrowind::ManifestFields fields{"Bench", "1.0.0.0", "9.9.9.9"};
    const std::vector<ferrowind::CRunExeInfo> startup{{"Module_00000.exe", "1"}};
    for (auto _ : state) {
        std::string text = ferrowind::AppXmlText(fields, "http://update.example.com:86/test/",
                                                 inventory, startup);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_AppXmlText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
