#include <gtest/gtest.h>

#include <string>

#include "cli_texts.h"

using namespace ferrowind;

// The command line's English for the refusals that list files.
TEST(Publish, RefusalsInEnglishListEveryFile)
{
    const struct {
        Refusal refusal;
        std::string expected;
    } cases[] = {
        {{RefusalKind::UnusableNames, PublishField::SourceDir, {"a:b"}},
         "holds 1 file whose name Windows cannot hold or app.xml cannot carry: \"a:b\""},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"a.exe", "a.pdb"}}},
         "\"a.exe\" and \"a.pdb\" would both be packed into a.zip"},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"tool.exe", "Tool.dll", "TOOL"}, {"A.txt", "a.txt"}}},
         "\"tool.exe\", \"Tool.dll\" and \"TOOL\" would all be packed into tool.zip; \"A.txt\" and \"a.txt\" would "
         "both be packed into A.zip (Windows does not tell letter case apart in file names)"},
        {{RefusalKind::ArchiveNameTooLong, PublishField::SourceDir, {"n.dll", "m"}},
         "holds 2 files whose archive name (the name before its last \".\", and \".zip\") is too long for a file "
         "name: \"n.dll\", \"m\""},
        {{RefusalKind::UnknownCodePage, PublishField::CodePage, {"CP9999", "Invalid argument"}},
         "\"CP9999\" is no code page this system knows: Invalid argument"},
        {{RefusalKind::NamesOutsideCodePage, PublishField::SourceDir, {"CP936", "ä.dll", "😀.txt"}},
         "holds 2 files whose name the entry code page \"CP936\" cannot carry (a character it lacks, or more than "
         "259 bytes in it): \"ä.dll\", \"😀.txt\""},
        {{RefusalKind::SourceTooLarge, PublishField::SourceDir, {"big.bin"}},
         "holds 1 file of 4 GiB - 1 bytes or more, too large for an archive without ZIP64: \"big.bin\""},
        {{RefusalKind::ExcludeFileNotText, PublishField::ToolDir, {"/w/exclude.txt", "2"}},
         "\"/w/exclude.txt\" line 2 is neither UTF-8 nor UTF-16 with a byte-order mark; save the file as UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusalText(c.refusal), c.expected);
}

TEST(Publish, FailuresReadInEnglishForTheCommandLine)
{
    const struct {
        Failure failure;
        const char* expected;
    } cases[] = {
        {{FailureKind::EntryNotDeleted, {}, "/w/test/a.zip", "Permission denied"},
         "could not delete /w/test/a.zip: Permission denied"},
        {{FailureKind::DirectoryNotListed, {}, "/w/test/sub", "Input/output error"},
         "could not list directory /w/test/sub: Input/output error"},
        {{FailureKind::ClearingStopped, {}, "/w/test/sub", {}},
         "stopped: /w/test/sub was moved while it was being cleared"},
        {{FailureKind::ManifestNotCreated, {}, "/w/test/app.xml", "Read-only file system"},
         "manifest not written: Cannot create a temporary file to write /w/test/app.xml: Read-only file system"},
        {{FailureKind::ManifestNotReplaced, {}, "/w/test/app.xml", "Busy"},
         "manifest not written: Cannot replace /w/test/app.xml: Busy"},
        {{FailureKind::ArchiveNotCreated, "a.exe", "/w/test/a.zip", "cannot create"},
         "a.exe: archive not created: cannot create"},
        {{FailureKind::SourceNotRead, "a.exe", "/w/test/a.zip", "cannot read source"},
         "a.exe: archive not completed: cannot read source"},
        {{FailureKind::ArchiveNotCopied, "a.exe", "/w/product/a.zip", "No space left on device"},
         "a.exe: copy to /w/product/a.zip failed: No space left on device"},
        {{FailureKind::ArchiveNotPlaced, "a.exe", "/w/test/a.zip", "Access is denied"},
         "a.exe: archive not put in place as /w/test/a.zip: Access is denied"},
        {{FailureKind::OutOfMemory, {}, {}, {}}, "out of memory: the publish stopped part-way"},
        {{FailureKind::SourceStillWritten, "setup.msi", "/w/test/setup.zip", {}},
         "setup.msi: still being written: it changed each time it was read, so no archive was made;"
         " publish again once it is complete"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureText(c.failure), c.expected);
}

// A refused base URL says which rule it breaks; an address never that its "/" is missing.
TEST(Publish, ARefusedUrlSaysWhatIsWrongWithIt)
{
    const struct {
        Refusal refusal;
        const char* fault;
    } cases[] = {
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"ftp://x/"}}, "it must start with http:// or https://"},
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"http://"}}, "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"http:///x"}}, "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::TestUrl, {"http://t"}}, "it must end with \"/\""},
        {{RefusalKind::BadBaseUrl, PublishField::TestUrl, {"HTTPS://a b/"}}, "it must hold no space or control character"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://:86", "/w/ferrowind.ini", "download_address", "2"}},
         "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://qa", "/w/ferrowind.ini", "test_url", "3"}},
         "it must end with \"/\""},
    };
    for (const auto& c : cases) {
        const std::string text = RefusalText(c.refusal);
        EXPECT_NE(text.find(std::string("which is not a base URL: ") + c.fault), std::string::npos) << text;
    }
}

// Why the contents were not checked: the system's own text, or the archive reader's account in
// English, as the summary has always said them.
TEST(Publish, ContentsNotCheckedSaysWhy)
{
    const std::string p = "/w/zip/Demo-2.0.zip";
    const struct {
        ContentsCheck contents;
        std::string expected;
    } cases[] = {
        {{ContentsStatus::Checked, p, {}, {}}, ""},
        {{ContentsStatus::NothingToCheck, {}, {}, {}}, ""},
        {{ContentsStatus::NoPackageFolder, {}, {}, {}}, "contents not checked (no full-package folder)"},
        {{ContentsStatus::NoPackage, "/w/zip", {}, {}},
         "contents not checked (/w/zip holds no full package of the last release)"},
        {{ContentsStatus::Unreadable, p, "Permission denied", {}},
         "contents not checked (" + p + " cannot be read: Permission denied)"},
        {{ContentsStatus::Unreadable, p, {}, {ZipProblemKind::TooShort}},
         "contents not checked (" + p + " cannot be read: too short for an archive)"},
        {{ContentsStatus::Unreadable, p, {}, {ZipProblemKind::HeaderBroken, 2}},
         "contents not checked (" + p + " cannot be read: central header 2 is broken)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentsNotCheckedText(c.contents), c.expected);
}
