#pragma once
// What the tests of both publisher dialogs (Qt and Win32) lay out and read back: the tool
// folder's four publishing folders, a previous release's app.xml, and files whole.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace ferrowind::test {

// The previous release the dialogs read their fields from.
inline constexpr const char* kPreviousRelease =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Tidewater>\r\n"
    "<versioninfo minver=\"1.2.0\" maxver=\"2.0.7\">演示程序 &amp; Co</versioninfo>\r\n"
    "<download_server>\r\n"
    "<url>http://old.example.com:86/test/</url>\r\n"
    "</download_server>\r\n"
    "<download_files/>\r\n"
    "<startup>\r\n"
    "<app wait=\"1\">demo.exe</app>\r\n"
    "</startup>\r\n"
    "</Tidewater>\r\n";

// The tool directory's settings: the release server, and a comment that must survive a save.
inline constexpr const char* kSettings =
    "; where releases are uploaded\r\ndownload_address = http://update.example.com:86/\r\n";

// Bytes deflate takes long over at its default level (about 1 MB/s a core): letters of a
// four-letter alphabet at random. A publish of some of them runs long enough to be stopped.
inline std::string SlowToPack(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = "ACGT"[((seed = seed * 1103515245 + 12345) >> 16) & 3];
    return bytes;
}

// source, test, product and zip inside `toolDir`.
inline void MakePublishingFolders(const std::filesystem::path& toolDir)
{
    for (const char* sub : {"source", "test", "product", "zip"})
        std::filesystem::create_directories(toolDir / sub);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder by name, with its bytes.
inline std::map<std::filesystem::path, std::string> Contents(const std::filesystem::path& dir)
{
    std::map<std::filesystem::path, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename()] = ReadFile(entry.path());
    return files;
}

}  // namespace ferrowind::test
