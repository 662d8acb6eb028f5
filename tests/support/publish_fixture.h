#pragma once
// A tool directory to publish from, and helpers shared by the publish tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file.h"
#include "host_tool.h"
#include "cli_texts.h"
#include "publish.h"
#include "verify_archive.h"
#include "test_folders.h"

namespace publish_fixture {

using namespace ferrowind;
using namespace testing_folders;

// The path with every separator the system's own, as verify writes paths.
inline std::string InSystemSeparators(std::string path)
{
    for (char& c : path) {
        if (platform::IsPathSeparator(c))
            c = platform::kPathSeparator;
    }
    return path;
}

// Findings as the command line prints them, one a line.
inline std::vector<std::string> Lines(const std::vector<VerifyFinding>& findings)
{
    std::vector<std::string> lines;
    for (const auto& f : findings)
        lines.push_back(VerifyFindingText(f));
    return lines;
}

inline CLocalFileInfo File(const std::string& name, const std::string& time)
{
    CLocalFileInfo f;
    f.m_strFileName = name;
    f.m_strLastWriteTime = time;
    const auto dot = name.rfind('.');
    f.m_strFileTitle = dot == std::string::npos ? name : name.substr(0, dot);
    return f;
}

// Deterministic bytes that do not deflate.
inline std::string Noise(std::size_t size, unsigned seed)
{
    std::string noise(size, '\0');
    for (auto& c : noise)
        c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return noise;
}

// Large enough to be packed in blocks: text runs and noise.
inline std::string LargeContent()
{
    std::string out;
    for (unsigned i = 0; out.size() < 5u << 20; ++i)
        out += i % 4000 == 0 ? Noise(200000, i) : "row " + std::to_string(i * 7919 % 100000) + " of the pack\n";
    return out;
}

inline CReleaseManifest Previous(std::vector<CZipFileInfo> entries)
{
    CReleaseManifest m;
    m.m_arrZipFile = std::move(entries);
    return m;
}

// A tool directory with a previous app.xml, a source folder and both publishing folders.
struct Workspace {
    TempDir tmp;
    std::string tool = tmp / "tool";
    CReleaseManifest previous;

    Workspace()
    {
        MakeDirectories(tool + "/test");
        MakeDirectories(tool + "/product");
        WriteFile(tool + "/app.xml", "<Tidewater/>");
        previous.m_arrRunExe = {{"updater.exe", "1"}, {"helper.exe", ""}};
    }
    PublishInputs Inputs() const
    {
        PublishInputs in;
        in.strToolDir = tool;
        in.strSourceDir = tool + "/source";
        in.strTestDir = tool + "/test";
        in.strProductDir = tool + "/product";
        in.fields = {"Demo", "1.0", "2.0"};
        in.nJobs = 2;
        return in;
    }
    void Source(const std::string& name, const std::string& content, long long mtime = 1462356000)
    {
        WriteFile(tool + "/source/" + name, content);
        SetMtime(tool + "/source/" + name, mtime);
    }
};

// Opens every archive of a folder with Python's reader, checking each CRC.
inline void ExpectReadableByPython(const std::string& dir)
{
    const auto python = ferrowind::test::RunHostTool("/usr/bin/python3 -c \"import sys,zipfile,glob\n"
                                                     "for p in glob.glob(sys.argv[1]+'/*.zip'):\n"
                                                     "  z=zipfile.ZipFile(p)\n"
                                                     "  assert z.testzip() is None, p\n"
                                                     "  assert len(z.namelist())==1, p\" " +
                                                     ferrowind::test::ShellQuoted(dir));
    if (python) {  // where host programs can be run
        EXPECT_EQ(python->status, 0) << dir << ": " << python->output;
    }
}

}  // namespace publish_fixture
