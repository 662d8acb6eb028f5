#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_texts.h"

using namespace ferrowind;

namespace {

// True when `text` holds no run of two ASCII letters: no English word reaches a dialog.
// Paths, names and system texts are left out of the cases that use it.
bool HasNoEnglishWord(const std::string& text)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (letter(text[i - 1]) && letter(text[i]))
            return false;
    }
    return true;
}

TEST(DialogTexts, RefusalsNameTheFieldAndFillInWhatTheyHold)
{
    const struct {
        Refusal refusal;
        std::string expected;
    } cases[] = {
        {{RefusalKind::EmptyField, PublishField::SourceDir, {}}, "程序目录：未填写"},
        {{RefusalKind::NotADirectory, PublishField::TestDir, {"/w/t"}}, "测试目录：“/w/t”不是已有的目录"},
        {{RefusalKind::UnreadableDirectory, PublishField::SourceDir, {"/w/s", "Permission denied"}},
         "程序目录：无法读取“/w/s”：Permission denied"},
        {{RefusalKind::HoldsSource, PublishField::ProductDir, {"/w"}},
         "产品目录：“/w”包含程序目录，清空它会毁掉要发布的文件"},
        {{RefusalKind::HoldsPreviousRelease, PublishField::TestDir, {"/w", "/w/app.xml"}},
         "测试目录：“/w”包含上一版的“/w/app.xml”，清空它会将其删除"},
        {{RefusalKind::SameDirectory, PublishField::ProductDir, {"/x/test"}}, "产品目录：“/x/test”与测试目录是同一个目录"},
        {{RefusalKind::InsideOther, PublishField::TestDir, {"/p/t", "/p"}},
         "测试目录：“/p/t”位于“/p”之内，清空后者会将其删除"},
        {{RefusalKind::UnwritableField, PublishField::MinVersion, {"1\x01"}},
         "最低版本：“1\\x01”含有控制字符（或 U+FFFE、U+FFFF、非 UTF-8 字节），无法写入 app.xml"},
        {{RefusalKind::UnreadableExcludeFile, PublishField::ToolDir, {"/w/exclude.txt", "Is a directory"}},
         "工具目录：无法读取“/w/exclude.txt”：Is a directory"},
        {{RefusalKind::UnusableNames, PublishField::SourceDir, {"a:b", "CON.txt"}},
         "程序目录：有 2 个文件的名称在 Windows 上无法使用或无法写入 app.xml：“a:b”、“CON.txt”"},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {"a.exe", "a.dll", "a.zip"}},
         "程序目录：“a.exe”和“a.dll”会被打进同一个压缩包“a.zip”"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderRefusal(c.refusal), c.expected) << RefusalText(c.refusal);
}

TEST(DialogTexts, FailuresSayWhatFailedOnWhichFileAndWhy)
{
    const std::string why = "No space left on device";
    const struct {
        Failure failure;
        std::string expected;
    } cases[] = {
        {{FailureKind::DirectoryNotOpened, {}, "/w/test/sub", why}, "无法打开目录“/w/test/sub”：" + why},
        {{FailureKind::DirectoryNotExamined, {}, "/w/test", why}, "无法读取目录“/w/test”的属性：" + why},
        {{FailureKind::DirectoryNotListed, {}, "/w/test/sub", why}, "无法列出目录“/w/test/sub”的内容：" + why},
        {{FailureKind::EntryNotExamined, {}, "/w/test/a", why}, "无法读取“/w/test/a”的属性：" + why},
        {{FailureKind::EntryNotDeleted, {}, "/w/test/a.zip", why}, "无法删除“/w/test/a.zip”：" + why},
        {{FailureKind::DirectoryNotDeleted, {}, "/w/test/sub", why}, "无法删除目录“/w/test/sub”：" + why},
        {{FailureKind::ClearingStopped, {}, "/w/test/sub", {}}, "清空中止：“/w/test/sub”在清空过程中被移动"},
        {{FailureKind::ManifestNotCreated, {}, "/w/test/app.xml", why},
         "清单未写入：无法为“/w/test/app.xml”创建临时文件：" + why},
        {{FailureKind::ManifestNotWritten, {}, "/w/test/app.xml", why}, "清单未写入：无法写入“/w/test/app.xml”：" + why},
        {{FailureKind::ManifestNotReplaced, {}, "/w/test/app.xml", why}, "清单未写入：无法替换“/w/test/app.xml”：" + why},
        {{FailureKind::ArchiveNotCreated, "核心.dll", "/w/test/核心.zip", why},
         "核心.dll：无法创建压缩包“/w/test/核心.zip”：" + why},
        {{FailureKind::EntryNameRejected, "😀.txt", "/w/test/😀.zip", why},
         "😀.txt：文件名无法存入压缩包“/w/test/😀.zip”：" + why},
        {{FailureKind::SourceNotRead, "a.exe", "/w/test/a.zip", why},
         "a.exe：无法读取源文件，压缩包“/w/test/a.zip”未完成：" + why},
        {{FailureKind::ArchiveNotWritten, "a.exe", "/w/test/a.zip", why}, "a.exe：压缩包“/w/test/a.zip”未能写完：" + why},
        {{FailureKind::ArchiveNotCopied, "a.exe", "/w/product/a.zip", why}, "a.exe：无法复制到“/w/product/a.zip”：" + why},
        {{FailureKind::OutOfMemory, {}, {}, {}}, "内存不足，发布中途停止"},
        {{FailureKind::Stopped, {}, {}, "bad_alloc"}, "发布中途停止：bad_alloc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderFailure(c.failure), c.expected) << FailureText(c.failure);
}

TEST(DialogTexts, OutcomeAndProgressCountInChinese)
{
    PublishReport report;
    report.files.resize(3);
    report.files[2].ok = false;
    report.nUnchanged = 4;
    EXPECT_EQ(RenderOutcome(report), "已生成 2 个压缩包，4 个文件无改动，1 个失败");
    report.excluded = {"a.txt", "b.txt"};
    EXPECT_EQ(RenderOutcome(report), "已生成 2 个压缩包，4 个文件无改动，1 个失败，2 个文件已排除");
    EXPECT_EQ(RenderOutcome(PublishReport{}), "已生成 0 个压缩包，0 个文件无改动，0 个失败");

    EXPECT_EQ(RenderProgress({3, 10, 1536, 5u << 20}), "3 / 10 个文件，1.5 KiB / 5.0 MiB");
    EXPECT_EQ(RenderMoreLines(4), "…（另有 4 条）");
    EXPECT_EQ(RenderNotStarted("Resource temporarily unavailable"), "未能开始发布：Resource temporarily unavailable");

    const struct {
        std::uint64_t bytes;
        const char* expected;
    } sizes[] = {
        {0, "0 字节"},           {1023, "1023 字节"},       {1024, "1.0 KiB"},
        {70021, "68.4 KiB"},     {1048575, "1.0 MiB"},   {1048576, "1.0 MiB"},
        {(1ull << 30) * 3 / 2, "1.5 GiB"}, {~0ull, "16.0 EiB"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(RenderDataSize(s.bytes), s.expected) << s.bytes;
}

TEST(DialogTexts, FormLabelsAreTheFieldNamesRefusalsUse)
{
    const std::pair<DialogTextId, PublishField> labels[] = {
        {DialogTextId::SourceDirLabel, PublishField::SourceDir},
        {DialogTextId::TestDirLabel, PublishField::TestDir},
        {DialogTextId::ProductDirLabel, PublishField::ProductDir},
        {DialogTextId::ProgramNameLabel, PublishField::ProgramName},
        {DialogTextId::MinVersionLabel, PublishField::MinVersion},
        {DialogTextId::MaxVersionLabel, PublishField::MaxVersion},
    };
    for (const auto& [id, field] : labels)
        EXPECT_EQ(DialogText(id), FieldLabel(field));
}

TEST(DialogTexts, NoEnglishWordOfOurOwnReachesADialog)
{
    std::vector<std::string> texts;
    for (int id = 0; id <= static_cast<int>(DialogTextId::ClosingAfterPublish); ++id) {
        const auto text = DialogText(static_cast<DialogTextId>(id));
        EXPECT_FALSE(text.empty()) << id;
        if (text.find("Ferrowind") == std::string::npos)  // the product's name stays itself
            texts.push_back(text);
    }
    // Names without letters, so any letter pair comes from the table itself.
    for (int kind = 0; kind <= static_cast<int>(RefusalKind::SharedArchive); ++kind)
        texts.push_back(RenderRefusal({static_cast<RefusalKind>(kind), PublishField::SourceDir, {"1", "2", "3"}}));
    for (int kind = 0; kind <= static_cast<int>(FailureKind::Stopped); ++kind)
        texts.push_back(RenderFailure({static_cast<FailureKind>(kind), "1", "2", "3"}));
    for (const auto& text : texts) {
        // "app.xml", "UTF-8", "U+FFFE" and the units name things, not words of a sentence.
        std::string sentence = text;
        for (const char* name : {"app.xml", "UTF-8", "U+FFFE", "U+FFFF", "Windows"}) {
            for (auto at = sentence.find(name); at != std::string::npos; at = sentence.find(name))
                sentence.erase(at, std::string(name).size());
        }
        EXPECT_TRUE(HasNoEnglishWord(sentence)) << text;
    }
}

}  // namespace
