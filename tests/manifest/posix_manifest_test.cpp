// Linux only: permissions, the creation mask and file-size limits.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_xml_writer.h"
#include "release_manifest.h"
#include "test_support.h"

namespace ferrowind {
namespace {

using test::TempDir;

TEST(Posix_SaveFileAtomically, CreatesTheFileReadableLikeAnyNewFile) {
    TempDir dir;
    const std::string path = dir / "app.xml";
    ASSERT_TRUE(SaveFileAtomically(path, "content\r\n").ok);
    // The mask can only be read by setting it, so it is put to 0 and restored at once. With a mask
    // of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST(Posix_SaveFileAtomically, FailsInADirectoryThatIsNotWritable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // Write permission comes back right after this call and before the checks, so that the
    // directory can be removed whatever they find.
    const SaveResult result = SaveFileAtomically(dir / "app.xml", "content");
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(dir / "app.xml"), std::string::npos) << result.message;
    EXPECT_TRUE(test::Names(dir.path()).empty());
}

// In a child process: a file size limit makes the write fail part way. Exits with 0 when the
// save failed and its message names the path.
[[noreturn]] void SaveBeyondFileSizeLimit(const std::string& path) {
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG instead,
    // an error that SaveFileAtomically can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // With 100 bytes allowed and 1000 to write, the content cannot fit. The limit applies to the
    // whole process, and once the hard limit is lowered an unprivileged process cannot raise it
    // again, hence the child process.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult result = SaveFileAtomically(path, std::string(1000, 'n'));
    // Ends the child without running destructors or exit handlers; the exit code alone carries the
    // result to EXPECT_EXIT.
    std::_Exit(!result.ok && result.message.find(path) != std::string::npos ? 0 : 1);
}

TEST(Posix_SaveFileAtomically, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir / "app.xml";
    test::WriteBytes(path, "old");
    EXPECT_EXIT(SaveBeyondFileSizeLimit(path), testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::ReadBytes(path), "old");
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
}

TEST(Posix_LoadAppXml, UnreadableFileGivesEmptyManifest) {
    TempDir dir;
    const std::string path = dir / "app.xml";
    test::WriteBytes(path, "<Tidewater><versioninfo minver=\"1\">Demo</versioninfo></Tidewater>");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    CReleaseManifest readable;
    readable.m_strMinVer = "1";
    readable.m_strProgramName = "Demo";
    // Root reads any file; then the file is simply read.
    EXPECT_EQ(LoadAppXml(path), ::geteuid() == 0 ? readable : CReleaseManifest{});
}

}  // namespace
}  // namespace ferrowind
