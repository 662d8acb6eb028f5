/*
 * Pins the Chinese texts of the publish dialog: refusals, failures, warnings, outcome and progress
 * lines, and what promote and verify show. Most tests build a plain value such as a Refusal, a
 * Failure or a PublishReport, hand it to a Render function and compare the whole string, with the
 * English text of the same value often serving as the failure message. Some tests walk enums by
 * number to reach kinds that have no row of their own. The last test gathers rendered texts from
 * many of these functions, strips a fixed list of technical names and checks that no English word
 * is left. The tests share only a constant and a helper, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli_texts.h"
#include "dialog_texts.h"
#include "zip_causes.h"

using namespace ferrowind;
using ferrowind::test::Cause;

namespace {

// Must name the last refusal kind. It sets the number of kinds the refusal table has to cover and
// the end of the loop in the last test. If a kind is added after it and given a row but this line
// stays, the coverage count comes out one too high and fails.
constexpr RefusalKind kLastRefusalKind = RefusalKind::LockFileIsLink;

// True when `text` holds no run of two ASCII letters: no English word reaches a dialog.
// Paths, names and system texts are left out of the cases that use it.
bool HasNoEnglishWord(const std::string& text)
{
    // Compares plain ASCII ranges instead of asking the locale. The bytes of Chinese characters in
    // UTF-8 lie above 0x7F, so they match neither range, whether char is signed or not.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Looks at each byte together with the one before it, hence the start at 1. An empty text or a
    // single byte has no pair and passes. A lone letter passes too: "U+" is fine, "no" is not.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (letter(text[i - 1]) && letter(text[i]))
            return false;
    }
    return true;
}

// The expected strings begin with the field's label and a full-width colon, so the same kind reads
// differently for another field, as PublishRunning or BadBaseUrl may be raised for several.
TEST(DialogTexts, RefusalsNameTheFieldAndFillInWhatTheyHold)
{
    // The number of values can choose the wording. BadBaseUrl with one value speaks of the field
    // itself; with three it names the settings file and the key, and a fourth adds the line
    // number. UnknownCodePage with a second value quotes the system's reason, and without one
    // explains which code pages can be used.
    const struct {
        // The fourth member holds groups of files that would share an archive. The archive is
        // named after the first file of the group, so {"tool.exe", "Tool.dll", "TOOL"} gives
        // “tool.zip”. The remark on Windows ignoring case comes once at the end, and only where
        // names differ in case: "a.exe" with "a.dll" has none.
        Refusal refusal;
        // Counts are taken from the values, less those that are no file name. UnusableNames with
        // two names says 2, while NamesOutsideCodePage with {"CP936", "ä.dll"} says 1, as its
        // first value is the code page. Control characters are shown as escapes, so a tab in an
        // address appears as \x09.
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
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"a.exe", "a.dll"}}},
         "程序目录：“a.exe”和“a.dll”会被打进同一个压缩包“a.zip”"},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"tool.exe", "Tool.dll", "TOOL"}, {"ä.txt", "Ä.txt"}}},
         "程序目录：“tool.exe”、“Tool.dll”和“TOOL”会被打进同一个压缩包“tool.zip”；“ä.txt”和“Ä.txt”会被打进同一个压缩包"
         "“ä.zip”（Windows 的文件名不区分大小写）"},
        {{RefusalKind::ArchiveNameTooLong, PublishField::SourceDir, {"n.dll", "m"}},
         "程序目录：有 2 个文件的压缩包名称（最后一个“.”之前的部分加上“.zip”）过长，无法用作文件名：“n.dll”、“m”"},
        {{RefusalKind::UnknownCodePage, PublishField::CodePage, {"CP9999", "Invalid argument"}},
         "代码页：“CP9999”是本系统没有的代码页：Invalid argument"},
        {{RefusalKind::UnknownCodePage, PublishField::CodePage, {"UTF-16"}},
         "代码页：“UTF-16”不能用作压缩包内文件名的代码页：更新程序把 0x00-0x7F 的字节当作 ASCII 读取，"
         "只能用 CP936（GBK）、GB18030、UTF-8 等这类代码页"},
        {{RefusalKind::NamesOutsideCodePage, PublishField::SourceDir, {"CP936", "ä.dll"}},
         "程序目录：有 1 个文件的名称无法用代码页“CP936”表示（含有该代码页没有的字符，或超过 259 字节）：“ä.dll”"},
        {{RefusalKind::SourceTooLarge, PublishField::SourceDir, {"big.bin"}},
         "程序目录：有 1 个文件达到 4 GiB - 1 字节或更大，不使用 ZIP64 的压缩包无法容纳：“big.bin”"},
        {{RefusalKind::ExcludeFileNotText, PublishField::ToolDir, {"/w/exclude.txt", "2"}},
         "工具目录：“/w/exclude.txt”第 2 行既不是 UTF-8，也不是带字节顺序标记的 UTF-16；请将该文件保存为 UTF-8"},
        {{RefusalKind::BadSetting, PublishField::ToolDir, {"/w/ferrowind.ini", "3", "[server]"}},
         "工具目录：“/w/ferrowind.ini”第 3 行“[server]”不是有效的设置：该文件只能有 download_address、test_url、"
         "product_url、compression 和 retime（yes 或 no）（各一次，写作“键 = 值”，可放在 [ferrowind] 之下），以及以 ; 或 # 开头的注释"},
        {{RefusalKind::PackageOfOtherRelease, PublishField::MaxVersion, {"/w/zip/演示-2.0.zip"}},
         "最高版本：对应的全压缩包“/w/zip/演示-2.0.zip”已存在，且装的是另一个版本；请提高最高版本，或把那个全压缩包移走"},
        {{RefusalKind::BadCompression, PublishField::ToolDir, {"/w/ferrowind.ini", "4", "quick"}},
         "工具目录：“/w/ferrowind.ini”第 4 行的 compression 为“quick”，不是可用的压缩方式：只能是 standard（默认）、"
         "fast 或 smallest"},
        {{RefusalKind::ServerFolder, PublishField::ProductDir, {"/srv/product", "/srv/product/ferrowind.server"}},
         "产品目录：“/srv/product”是服务器目录：只能上传到它，不能发布到它里面（上传在其中留下了“/srv/product/ferrowind.server”）"},
        {{RefusalKind::DuplicateSetting, PublishField::ToolDir, {"/w/ferrowind.ini", "5", "test_url", "2"}},
         "工具目录：“/w/ferrowind.ini”第 5 行再次设置了 test_url（第 2 行已设置过）：无法判断要用哪一个，请只保留其中一行"},
        {{RefusalKind::NoDownloadAddress, PublishField::DownloadAddress, {}},
         "下载地址：未填写，且本程序没有内置的发布服务器：请在“下载地址”中填写服务器地址，"
         "或在工具目录的 ferrowind.ini 中写入 download_address = 地址"},
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"dl.example.test"}},
         "下载地址：“dl.example.test”，它不是有效的下载地址：必须以 http:// 或 https:// 开头，含有主机名，并以“/”结尾"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://t", "/w/ferrowind.ini", "test_url"}},
         "工具目录：“/w/ferrowind.ini”中的 test_url 是“http://t”，它不是有效的下载地址：必须以 http:// 或 https:// "
         "开头，含有主机名，并以“/”结尾"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://a\tb/", "/w/ferrowind.ini", "test_url", "4"}},
         "工具目录：“/w/ferrowind.ini”第 4 行的 test_url 是“http://a\\x09b/”，它不是有效的下载地址：必须以 http:// 或 "
         "https:// 开头，含有主机名，并以“/”结尾"},
        {{RefusalKind::SourceIsToolDirectory, PublishField::SourceDir, {"/w", "/w/"}},
         "程序目录：“/w”就是工具目录“/w/”或含有它的 app.xml：发布会把上一版的 app.xml、ferrowind.ini 和锁文件当作程序文件"
         "发出去；请填写生成的程序文件所在的文件夹"},
        {{RefusalKind::LockFileIsLink, PublishField::TestDir, {"/s/test/ferrowind.lock"}},
         "测试目录：无法加锁以防止同时发布：锁文件“/s/test/ferrowind.lock”是一个链接，本工具从不通过链接加锁；请删除该链接"
         "（下次运行会自行建立锁文件）"},
        {{RefusalKind::PackageFolderInside, PublishField::FullPackageDir, {"/w/test/zip", "/w/test"}},
         "全压缩包：“/w/test/zip”就是或位于“/w/test”之内，全压缩包不能放在那里"},
        {{RefusalKind::PublishRunning, PublishField::ToolDir, {"/w/ferrowind.lock"}},
         "工具目录：正被另一次发布或转正使用（它持有“/w/ferrowind.lock”）；请等它结束后再试"},
        {{RefusalKind::LockNotTaken, PublishField::TestDir, {"/s/test/ferrowind.lock", "Read-only file system"}},
         "测试目录：无法加锁以防止同时发布：“/s/test/ferrowind.lock”：Read-only file system"},
    };
    // A set, because several kinds have more than one row: BadBaseUrl has three but must count
    // once.
    std::set<RefusalKind> covered;
    for (const auto& c : cases) {
        // The English text of the same refusal is the failure message, so a failing row can be
        // told without reading the Chinese.
        EXPECT_EQ(RenderRefusal(c.refusal), c.expected) << RefusalText(c.refusal);
        covered.insert(c.refusal.kind);
    }
    // Kinds are numbered from 0, so there is one more of them than the number of the last. A kind
    // without a row leaves the set short and fails here.
    EXPECT_EQ(covered.size(), static_cast<std::size_t>(kLastRefusalKind) + 1) << "every kind has a case";

    // All of one publish in one message, one a line.
    EXPECT_EQ(RenderRefusals({cases[0].refusal, cases[1].refusal}), cases[0].expected + "\n" + cases[1].expected);
}

// Archive failures put the file's name and a colon in front; failures of directories, the manifest
// and the full package leave the file empty and must start without a stray colon.
TEST(DialogTexts, FailuresSayWhatFailedOnWhichFileAndWhy)
{
    const std::string why = "No space left on device";
    // A row gives the kind, the file, the path and the reason. Kinds that need none of the last
    // three, such as OutOfMemory, leave them empty, and Stopped carries only a reason.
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
        {{FailureKind::ArchiveNotPlaced, "a.exe", "/w/test/a.zip", why},
         "a.exe：压缩包已写好，但无法改名为“/w/test/a.zip”：" + why},
        {{FailureKind::PackageNotWritten, {}, "/w/zip/演示-1.0.zip", why}, "全压缩包“/w/zip/演示-1.0.zip”未能写完：" + why},
        {{FailureKind::PackageNotPlaced, {}, "/w/zip/演示-1.0.zip", why},
         "全压缩包已写好，但无法改名为“/w/zip/演示-1.0.zip”：" + why},
        {{FailureKind::OutOfMemory, {}, {}, {}}, "内存不足，发布中途停止"},
        {{FailureKind::Stopped, {}, {}, "bad_alloc"}, "发布中途停止：bad_alloc"},
        {{FailureKind::StopRequested, {}, {}, {}}, "发布已按要求停止，已开始的压缩包已删除"},
        {{FailureKind::SourceStillWritten, "setup.msi", "/w/test/setup.zip", {}},
         "setup.msi：仍在写入：每次读取时它都在变化，未生成压缩包；请等它写完后重新发布"},
        {{FailureKind::StopRequestedUntouched, {}, {}, {}}, "发布已按要求停止，测试目录和产品目录都未改动"},
    };
    // Goes through RenderFailure with failures that have no ZipCause, so the reason is shown just
    // as it was given. The next test covers the ones with a cause.
    for (const auto& c : cases)
        EXPECT_EQ(RenderFailure(c.failure), c.expected) << FailureText(c.failure);
}

// The archive writer's own account is English: the dialog words its cause instead, keeping
// paths and the system's text as they are, and calls the line's own archive "that archive".
TEST(DialogTexts, PackingFailuresWordTheArchiveWritersCause)
{
    using K = ZipCauseKind;
    // Also the archive of each failure built in the loop below. A cause that carries this same
    // path must be worded 该压缩包 and not spell the path again; EarlierWriteFailed uses /w/other.zip
    // to show that a different archive is still named.
    const std::string a = "/w/test/a.zip";
    const std::string s = "/w/src/a.exe";
    const std::string enospc = "No space left on device";
    // The limit remark shared by the size causes. TooManyEntries has its own, since there the
    // limit is 65535 entries and not 4 GiB.
    const std::string noZip64 = "（不使用 ZIP64 的压缩包以 4 GiB 为限）";
    // These four are the openings that the failure kind supplies; the rows add only what the cause
    // supplies after them.
    const std::string name = "a.exe：文件名无法存入压缩包“" + a + "”：";
    const std::string read = "a.exe：无法读取源文件，压缩包“" + a + "”未完成：";
    const std::string write = "a.exe：压缩包“" + a + "”未能写完：";
    // Unlike the three above it ends without the colon, so the rows that use it begin their own
    // part with “：”.
    const std::string create = "a.exe：无法创建压缩包“" + a + "”";
    // The rows pair a cause with a failure kind it is shown under. Those with PackageNotWritten
    // spell out their opening, because that kind speaks of the full package and leaves out the
    // file name "a.exe" that the loop passes to each failure.
    const struct {
        FailureKind kind;
        ZipCause cause;
        std::string expected;
    } cases[] = {
        {FailureKind::EntryNameRejected, Cause(K::EmptyName), name + "文件名为空"},
        {FailureKind::EntryNameRejected, Cause(K::NameHasNul), name + "文件名含有空字符（U+0000）"},
        {FailureKind::EntryNameRejected, Cause(K::NameNotUtf8, {}, {}, {}, {}, 1), name + "文件名不是有效的 UTF-8（偏移 1 处）"},
        {FailureKind::EntryNameRejected, Cause(K::UnknownCodePage, {}, {}, "CP9", "Invalid argument"),
         name + "未知的代码页“CP9”：Invalid argument"},
        {FailureKind::EntryNameRejected, Cause(K::NameTooLong, {}, "a.exe", "CP936", {}, 259),
         name + "文件名“a.exe”按代码页“CP936”编码超过 259 字节"},
        {FailureKind::EntryNameRejected, Cause(K::NameConvertsToNothing, {}, {}, "CP936"),
         name + "文件名按代码页“CP936”编码后为空"},
        {FailureKind::SourceNotRead, Cause(K::SourceNotOpened, {}, "/x/gone.dll", {}, "No such file or directory"),
         read + "无法打开源文件“/x/gone.dll”：No such file or directory"},
        {FailureKind::SourceNotRead, Cause(K::SourceNotExamined, {}, s, {}, "Permission denied"),
         read + "无法读取源文件“" + s + "”的属性：Permission denied"},
        {FailureKind::SourceNotRead, Cause(K::SourceNotAFile, {}, s), read + "源文件“" + s + "”不是普通文件"},
        {FailureKind::SourceNotRead, Cause(K::SourceNotRead, {}, s, {}, "Input/output error"),
         read + "读取源文件“" + s + "”出错：Input/output error"},
        {FailureKind::SourceNotRead, Cause(K::SourceEndedEarly, {}, s), read + "读取源文件“" + s + "”出错：文件提前结束"},
        {FailureKind::PackageNotWritten, Cause(K::SourceChanged, {}, s),
         "全压缩包“" + a + "”未能写完：源文件“" + s + "”仍在写入：读取期间它被改动了"},
        {FailureKind::PackageNotWritten, Cause(K::SourceChangedWhileCopied, {}, "/w/zip/p-1.zip"),
         "全压缩包“" + a + "”未能写完：读取源文件“/w/zip/p-1.zip”出错：复制其数据期间它被改动了"},
        {FailureKind::ArchiveNotWritten, Cause(K::SourceTooLarge, {}, s, {}, {}, 4294967296),
         write + "源文件“" + s + "”有 4294967296 字节，过大" + noZip64},
        {FailureKind::ArchiveNotWritten, Cause(K::SourceGrewTooLarge, {}, s),
         write + "源文件“" + s + "”在读取中增长到 4 GiB 以上" + noZip64},
        {FailureKind::ArchiveNotWritten, Cause(K::SourceOverfillsArchive, a, s),
         write + "加入源文件“" + s + "”后该压缩包将超过 4 GiB" + noZip64},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveTooLarge, a), write + "该压缩包将超过 4 GiB" + noZip64},
        {FailureKind::ArchiveNotCreated, Cause(K::ArchiveNotCreated, a, {}, {}, "Permission denied"),
         create + "：Permission denied"},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveNotWritten, a, {}, {}, enospc), write + "无法写入该压缩包：" + enospc},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveNotWritten), write + "无法写入输出"},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveNotRewritten, a), write + "无法改写该压缩包：位置超出已写入的内容"},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveNotClosed, a, {}, {}, enospc), write + "无法关闭该压缩包：" + enospc},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveClosedTwice, a), write + "无法关闭该压缩包：它已经关闭"},
        {FailureKind::ArchiveNotWritten, Cause(K::EarlierWriteFailed, "/w/other.zip"),
         write + "先前写入压缩包“/w/other.zip”时已出错"},
        {FailureKind::ArchiveNotWritten, Cause(K::ArchiveIncomplete, a), write + "该压缩包不完整：先前的写入已出错"},
        {FailureKind::ArchiveNotWritten, Cause(K::TooManyEntries), write + "条目过多（不使用 ZIP64 的压缩包最多容纳 65535 个）"},
        {FailureKind::ArchiveNotWritten, Cause(K::CompressorFailed, {}, {}, "deflate", "stream error", -2),
         write + "压缩出错：zlib 的 deflate 返回代码 -2（stream error）"},
        {FailureKind::ArchiveNotWritten, Cause(K::WriterClosed, a), write + "该压缩包已关闭，不能再加入文件"},
        {FailureKind::ArchiveNotWritten, Cause(K::WriterClosedTwice, a), write + "该压缩包已经关闭过"},
        {FailureKind::ArchiveNotWritten, Cause(K::EntryStillOpen, a), write + "该压缩包中还有文件正在加入"},
        {FailureKind::ArchiveNotWritten, Cause(K::NoEntryBegun, a), write + "该压缩包中没有开始加入的文件"},
        {FailureKind::ArchiveNotWritten, Cause(K::EntryNotFullyPacked, a), write + "该压缩包中的文件未打包完就被结束"},
        {FailureKind::ArchiveNotCreated, Cause(K::OutputIncomplete), create + "：输出缺少写入、改写或关闭的函数"},
        {FailureKind::ArchiveNotCreated, Cause(K::OutOfMemory), create + "：内存不足"},
    };
    // One Failure is built for both renderers, so the English message on a mismatch describes
    // exactly the value that was worded wrongly in Chinese.
    for (const auto& c : cases) {
        // The system's text is passed twice, as the plain reason and inside the cause. The
        // expected strings hold it once, so the wording of the cause must replace the plain reason
        // and not be added to it.
        const Failure failure(c.kind, "a.exe", a, c.cause.system, c.cause);
        EXPECT_EQ(RenderFailure(failure), c.expected) << FailureText(failure);
    }
}

// The reports are built up step by step and rendered again after each change, so the order of the
// lines matters: a later expected string includes what earlier lines set.
TEST(DialogTexts, OutcomeAndProgressCountInChinese)
{
    PublishReport report;
    // New entries start out as ok, so marking one of three as failed gives 2 archives made and 1
    // failed.
    report.files.resize(3);
    report.files[2].ok = false;
    // Unchanged files are counted apart from the files list: the 4 here do not raise the number of
    // archives made.
    report.nUnchanged = 4;
    EXPECT_EQ(RenderOutcome(report), "发布不完整，未写入 app.xml：已生成 2 个压缩包，4 个文件无改动，1 个失败");
    // The part on excluded files appears only when there are some, which is why the line before
    // had none.
    report.excluded = {"a.txt", "b.txt"};
    EXPECT_EQ(RenderOutcome(report), "发布不完整，未写入 app.xml：已生成 2 个压缩包，4 个文件无改动，1 个失败，2 个文件已排除");
    // A failure outside the files (clearing, a manifest) counts too: never "0 个失败" above a failure line.
    report.files[2].ok = true;
    // With the third file ok again, the 1 failure in the next line can come only from this entry,
    // and the archives made rise from 2 to 3.
    report.failures.push_back({FailureKind::EntryNotDeleted, {}, "/w/test/old.zip", "Permission denied"});
    EXPECT_EQ(RenderOutcome(report), "发布不完整，未写入 app.xml：已生成 3 个压缩包，4 个文件无改动，1 个失败，2 个文件已排除");
    // A report left at its defaults is a complete release with nothing to do, so it must say 发布完成
    // with zeros and not read as a failure.
    EXPECT_EQ(RenderOutcome(PublishReport{}), "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败");
    // Nothing a publish went on without is left unsaid.
    PublishReport warned;
    // Skipped folders and other skipped items are shown as counts, not by name. Warnings are
    // spelled out after them, in the order of the list, each behind a full-width semicolon.
    warned.skippedFolders = {"sub", "docs"};
    warned.skippedOthers = {"pipe"};
    warned.warnings = {{WarningKind::NoPreviousRelease, {"/w/app.xml"}},
                       {WarningKind::AddressNotSaved, {"/w/ferrowind.ini", "Permission denied"}}};
    EXPECT_EQ(RenderOutcome(warned),
              "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，跳过 2 个子目录，跳过 1 个非普通文件；没有上一版：“/w/app.xml”不存在，"
              "所有文件都按新文件打包，也不带启动程序；下载地址未能保存到“/w/ferrowind.ini”：Permission denied");
    // The first value is the package and the rest are its damaged members, so the list may be of
    // any length: commas join the names and 和 stands before the last.
    EXPECT_EQ(RenderWarning({WarningKind::EarlierPackageDamaged, {"/w/zip/演示-1.0.zip", "a.dll", "b.exe", "说明.txt"}}),
              "上一个全压缩包“/w/zip/演示-1.0.zip”中“a.dll”、“b.exe”和“说明.txt”的数据已损坏，已改从源文件打包");
    // The order of the values matters: first the name the package got, then the one it was meant
    // to have. The colon of "My:App" is what became the underscore.
    EXPECT_EQ(RenderWarning({WarningKind::PackageNameReplaced, {"My_App-2.0.zip", "My:App-2.0.zip"}}),
              "全压缩包名为“My_App-2.0.zip”：Windows 无法用“My:App-2.0.zip”作文件名，其中 Windows 不能用的字符都换成了“_”"
              "（app.xml 中的程序名称不变）；无需其他操作，如要自定包名，请修改程序名称");
    EXPECT_EQ(RenderWarning({WarningKind::PackageNameUnusable, {"CON.zip"}}),
              "未生成全压缩包：Windows 上不能有名为“CON.zip”的文件（设备名，或名称过长）；请修改程序名称或最高版本，"
              "或清空“全压缩包”一栏，不生成全压缩包");
    // The full package by its file name; a missing folder said; a failed package alone leaves the release whole.
    PublishReport packaged;
    packaged.strPackage = "/w/zip/演示程序-2.0.7.zip";
    EXPECT_EQ(RenderOutcome(packaged), "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，全压缩包“演示程序-2.0.7.zip”");
    // A compression other than the default is named; the default is not.
    packaged.compression = Compression::Fast;
    // The compression stands between the counts and the package name. The same report was rendered
    // above with the default compression and must not mention it there.
    EXPECT_EQ(RenderOutcome(packaged),
              "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，压缩方式：快速（fast），全压缩包“演示程序-2.0.7.zip”");
    // Only the compression changes, so the rest of the line has to stay the same to the byte.
    packaged.compression = Compression::Smallest;
    EXPECT_EQ(RenderOutcome(packaged),
              "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，压缩方式：最小（smallest），全压缩包“演示程序-2.0.7.zip”");
    PublishReport missing;
    // A missing package folder is no failure: the line still begins with 发布完成 and counts 0 failed,
    // with the folder named at the end.
    missing.strPackageFolderMissing = "/w/zip";
    EXPECT_EQ(RenderOutcome(missing), "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，全压缩包目录“/w/zip”不存在，未生成全压缩包");
    // Cleared so that the next line depends on the failure alone and not on the missing folder as
    // well.
    missing.strPackageFolderMissing.clear();
    // A full package that was not written is counted as a failure but does not make the release
    // incomplete: the opening is 发布完成，但全压缩包未生成. An EntryNotDeleted failure above turned the whole
    // line into 发布不完整.
    missing.failures.push_back({FailureKind::PackageNotWritten, {}, "/w/zip/p.zip", "No space left on device"});
    EXPECT_EQ(RenderOutcome(missing), "发布完成，但全压缩包未生成：已生成 0 个压缩包，0 个文件无改动，1 个失败");
    // A stopped run says so and that the folders are incomplete; the stop itself is no failure.
    PublishReport stopped;
    // Of two files one failed, giving 1 made and 1 failed. The StopRequested entry changes the
    // opening but not the count, and a stopped run leaves out the number of unchanged files.
    stopped.files.resize(2);
    stopped.files[1].ok = false;
    stopped.failures.push_back({FailureKind::StopRequested, {}, {}, {}});
    EXPECT_EQ(RenderOutcome(stopped), "发布已停止，测试目录和产品目录不完整，未写入 app.xml：已生成 1 个压缩包，1 个失败");
    // A stop asked for after the last archive was finished did not stop the release: said so, as
    // the question promised folders without app.xml.
    const std::string late = "停止请求到达时压缩包已全部完成，app.xml 已写入：本次发布是完整的";
    // A stop request came, yet the run ended for another reason: without app.xml written the
    // release is not whole, so the remark about a late stop must stay away.
    PublishReport manifestFailed;
    manifestFailed.failures.push_back({FailureKind::ManifestNotWritten, {}, "/w/test/app.xml", "No space left on device"});
    // The rows point at the reports built above as they stand here, packaged with the smallest
    // compression and missing with its package failure. Changing those reports further up changes
    // what is tested here.
    const struct {
        const char* what;
        const PublishReport* report;
        bool asked;
        std::string expected;
    } stops[] = {
        {"complete, asked", &packaged, true, late},
        {"complete, not asked", &packaged, false, ""},
        {"only the package failed, asked", &missing, true, late},
        {"stopped as asked", &stopped, true, ""},
        {"a manifest failed, asked", &manifestFailed, true, ""},
    };
    // The remark needs both a stop that was asked for and a release that is complete without its
    // package; in the other cases the function returns an empty string.
    for (const auto& s : stops)
        EXPECT_EQ(RenderStopCameLate(*s.report, s.asked), s.expected) << s.what;

    // The four numbers are files done, files in all, bytes done and bytes in all. 1536 / 1024
    // gives 1.5 KiB, and 5u << 20 is 5242880 bytes or 5.0 MiB.
    EXPECT_EQ(RenderProgress({3, 10, 1536, 5u << 20}), "3 / 10 个文件，1.5 KiB / 5.0 MiB");
    // The bar goes by bytes, by files when no file has any, and stands still when there is nothing.
    EXPECT_EQ(ProgressPosition({3, 10, 1536, 6144}), kProgressSteps / 4);
    // With 0 bytes in all there is nothing to divide by, so 3 of 10 files decide. In the line
    // above the bytes win: 1536 of 6144 is a quarter, although 3 of 10 files are done.
    EXPECT_EQ(ProgressPosition({3, 10, 0, 0}), kProgressSteps * 3 / 10);
    EXPECT_EQ(ProgressPosition({10, 10, 6144, 6144}), kProgressSteps);
    // Neither files nor bytes to count: the position must be 0 and not come from a division by
    // zero.
    EXPECT_EQ(ProgressPosition({}), 0);
    // Once the run has ended the bar keeps what was done; only a run with nothing to count and
    // a whole release stands full.
    EXPECT_EQ(FinishedPosition({1, 3, 5000, 5307}, false), static_cast<int>(5000ull * kProgressSteps / 5307));
    // The run is over but did nothing of its 6144 bytes, so the bar stays at the start and does
    // not jump to full.
    EXPECT_EQ(FinishedPosition({0, 6, 0, 6144}, false), 0);
    EXPECT_EQ(FinishedPosition({3, 3, 5307, 5307}, true), kProgressSteps);
    // The same empty progress gives a full bar or an empty one by the second argument alone, which
    // says whether the release is whole.
    EXPECT_EQ(FinishedPosition({}, true), kProgressSteps);
    EXPECT_EQ(FinishedPosition({}, false), 0);
    EXPECT_EQ(RenderMoreLines(4), "…（另有 4 条）");
    EXPECT_EQ(RenderNotStarted("Resource temporarily unavailable"), "未能开始发布：Resource temporarily unavailable");

    // The rows sit on the edges between units. 70021 / 1024 is 68.38 and rounds to 68.4. 1048575
    // is one byte short of 1 MiB; rounded in KiB it would read 1024.0, so it must move up to 1.0
    // MiB. ~0ull is the largest 64-bit value, and EiB must therefore be among the units.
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

// Refusals begin with FieldLabel, the form shows DialogText. If the two drifted apart, a refusal
// would name a field that the user cannot find on the form.
TEST(DialogTexts, FormLabelsAreTheFieldNamesRefusalsUse)
{
    // Only the pairing is listed, not the label text, so a label can be reworded without touching
    // this test as long as both sides agree.
    const std::pair<DialogTextId, PublishField> labels[] = {
        {DialogTextId::SourceDirLabel, PublishField::SourceDir},
        {DialogTextId::TestDirLabel, PublishField::TestDir},
        {DialogTextId::ProductDirLabel, PublishField::ProductDir},
        {DialogTextId::ProgramNameLabel, PublishField::ProgramName},
        {DialogTextId::MinVersionLabel, PublishField::MinVersion},
        {DialogTextId::MaxVersionLabel, PublishField::MaxVersion},
        {DialogTextId::DownloadUrlLabel, PublishField::DownloadAddress},
        {DialogTextId::FullPackageLabel, PublishField::FullPackageDir},
    };
    for (const auto& [id, field] : labels)
        EXPECT_EQ(DialogText(id), FieldLabel(field));
}

// The title, and what the rest of the release cycle says on the outcome line.
TEST(DialogTexts, CaptionPromoteAndVerifyInChinese)
{
    // The caption takes the directory as it is given, with no quotation marks, unlike the paths
    // inside sentences.
    EXPECT_EQ(RenderCaption("/srv/发布"), "Ferrowind - /srv/发布");
    EXPECT_EQ(RenderFoldersMade({"/w/test", "/w/zip"}), "已新建目录“/w/test”、“/w/zip”");
    const std::string product = "/w/product";
    // One finding serves as a problem and the other as a note, so the lines below show where each
    // kind of remark ends up.
    const VerifyFinding missing{VerifyFindingKind::ManifestMissing, "/w/product/app.xml", {}};
    const VerifyFinding leftover{VerifyFindingKind::NotNamedInAppXml, "/w/product/old.zip", {}};
    // Rendered here and reused in the expected lists: the promote and verify lines must carry the
    // same sentence that a finding gives by itself, whatever that sentence is.
    const std::string missingText = RenderVerifyFinding(missing);
    const std::string leftoverText = RenderVerifyFinding(leftover);
    // The first line tells the outcome, and the findings follow one a line. Promoted adds the path
    // of the kept app.xml only when there is one. Refused has two forms: with problems the product
    // folder is called incomplete and they are listed, while with a Refusal its text stands in the
    // line itself.
    const struct {
        PromoteResult result;
        std::vector<std::string> expected;
    } promotes[] = {
        {{PromoteOutcome::Promoted, {}, {leftover}, {}, {}, "/w/app.xml.previous"},
         {"已转正：产品目录“/w/product”的 app.xml 已成为上一版，原来的保留为“/w/app.xml.previous”", leftoverText}},
        {{PromoteOutcome::Promoted, {}, {}, {}, {}, ""}, {"已转正：产品目录“/w/product”的 app.xml 已成为上一版"}},
        {{PromoteOutcome::AlreadyPromoted, {}, {}, {}, {}, ""}, {"无需转正：工具目录的 app.xml 与产品目录“/w/product”的相同"}},
        {{PromoteOutcome::Refused, {missing}, {}, {}, {}, ""},
         {"未转正：产品目录“/w/product”不是完整的发布；工具目录的 app.xml 未改变", missingText}},
        {{PromoteOutcome::Refused, {}, {}, {}, Refusal{RefusalKind::PublishRunning, PublishField::ProductDir, {"/w/product/ferrowind.lock"}}, ""},
         {"未转正：产品目录：正被另一次发布或转正使用（它持有“/w/product/ferrowind.lock”）；请等它结束后再试"}},
        {{PromoteOutcome::Failed, {}, {}, PromoteFailure{PromoteFailureKind::NotSaved, "/t/app.xml", "磁盘已满", SaveStep::Replace}, {}, ""},
         {"转正失败：无法替换“/t/app.xml”：磁盘已满；工具目录的 app.xml 未改变"}},
    };
    // Compares the whole list, so a line too many or in a different order fails as well.
    for (const auto& c : promotes)
        EXPECT_EQ(RenderPromote(c.result, product), c.expected);
    // A report left at its defaults has no problems and is not missing, which is what counts as a
    // folder in good order.
    const VerifyReport good{};
    VerifyReport bad;
    bad.problems = {missing};
    bad.notes = {leftover};
    // The folder is flagged missing and also holds a FolderMissing problem. The summary already
    // says 不存在, so no separate line for that finding may follow.
    VerifyReport gone;
    gone.missing = true;
    gone.problems = {{VerifyFindingKind::FolderMissing, "/w/test", {}}};
    // Two good folders share one line and one verdict. In the next check a single bad folder is
    // enough to turn the verdict into 校验未通过; its problems come before its notes.
    EXPECT_EQ(RenderVerify({{PublishField::TestDir, "/w/test", good}, {PublishField::ProductDir, "/w/product", good}}),
              std::vector<std::string>{"校验通过：测试目录“/w/test”完好，产品目录“/w/product”完好"});
    EXPECT_EQ(RenderVerify({{PublishField::TestDir, "/w/test", gone}, {PublishField::ProductDir, "/w/product", bad}}),
              (std::vector<std::string>{"校验未通过：测试目录“/w/test”不存在，产品目录“/w/product”有 1 个问题（1 条说明）",
                                        missingText, leftoverText}));
}

// What 校验 and 转正 show: each finding names its file and says something of its own.
TEST(DialogTexts, VerifyFindingsNameTheirFileAndDiffer)
{
    // Collects the sentences so that kinds worded alike show up as a set smaller than the number
    // of kinds.
    std::set<std::string> texts;
    // The kinds from 0 to this one number last + 1. Three of them may share one sentence, which
    // costs two entries, so at least last - 1 different texts must remain. A new last kind has to
    // be named here to be looped over.
    const int last = static_cast<int>(VerifyFindingKind::LeftoverUploadTemporary);
    for (int kind = 0; kind <= last; ++kind) {
        // The same three values go to each kind, whether it uses them or not, so two texts can
        // differ only by the wording of the kind.
        const std::string text =
            RenderVerifyFinding({static_cast<VerifyFindingKind>(kind), "/服务器/a.zip", {"b.exe", "a", "7"}});
        // The path comes first and in full-width quotation marks. It holds Chinese characters, so
        // it also has to come through unescaped.
        EXPECT_TRUE(text.starts_with("“/服务器/a.zip”")) << text;
        texts.insert(text);
    }
    // What cannot be read is said alike for an archive, app.xml and a source file; every other kind has
    // its own text.
    EXPECT_GE(texts.size(), static_cast<std::size_t>(last - 1));
    EXPECT_EQ(RenderVerifyFinding({VerifyFindingKind::NotNamedInAppXml, "/s/old.zip", {}}),
              "“/s/old.zip”未在 app.xml 中列出（是以前的版本留下的）");
    EXPECT_EQ(RenderVerifyFinding({VerifyFindingKind::ManifestArchiveNameUnusable, "/s/app.xml", {"../x.zip"}}),
              "“/s/app.xml”列出的压缩包“../x.zip”不是本目录中的普通文件名（不会去查找它）");
    // The third value adds the remark about the code page, here without the --codepage advice that
    // the command line gives for the same finding.
    EXPECT_EQ(RenderVerifyFinding({VerifyFindingKind::EntryNotArchiveName, "/s/中文.zip", {"涓枃.dll", "中文", "UTF-8"}}),
              "“/s/中文.zip”装的是“涓枃.dll”，而不是名为“中文”（带或不带扩展名）的文件（文件名似乎是按代码页“UTF-8”写入的）");
    EXPECT_EQ(RenderPromoteFailure({PromoteFailureKind::NotSaved, "/t/app.xml", "磁盘已满", SaveStep::Replace}),
              "无法替换“/t/app.xml”：磁盘已满");
}

// Why an archive could not be read, said where the dialogs say it: the outcome line when the last
// release's full package could not be read, and 校验's lines of a full package.
TEST(DialogTexts, ArchiveReadersAccountInChinese)
{
    using P = ZipProblemKind;
    // The header kinds place their number inside the sentence, so 12 gives 第 12 个, and it must not
    // be lost or shifted by one.
    const struct {
        ZipProblem problem;
        std::string expected;
    } cases[] = {
        {{P::None}, ""},
        {{P::TooShort}, "文件太短，不是压缩包"},
        {{P::NotRead}, "读取其内容出错"},
        {{P::NoEndRecord}, "没有结束记录"},
        {{P::Zip64EndMisplaced}, "ZIP64 结束记录不在其定位记录所指的位置"},
        {{P::DirectoryMisplaced}, "中央目录不在结束记录所指的位置"},
        {{P::DirectoryTooLarge}, "中央目录过大"},
        {{P::TooManyEntries}, "记录的文件数多于中央目录能容纳的"},
        {{P::HeaderBroken, 3}, "第 3 个中央目录文件头已损坏"},
        {{P::HeaderZip64Broken, 12}, "第 12 个中央目录文件头的 ZIP64 字段已损坏"},
        {{P::NoLocalHeader}, "中央目录所指的位置没有本地文件头"},
        {{P::LocalHeaderDisagrees}, "本地文件头与中央目录不一致"},
        {{P::DataPastEnd}, "数据超出了文件末尾"},
    };
    // The English account is the failure message, which ties a failing row to the same problem in
    // the command line's texts.
    for (const auto& c : cases)
        EXPECT_EQ(RenderZipProblem(c.problem), c.expected) << ZipProblemText(c.problem);

    const std::string p = "/w/zip/演示-1.0.zip";
    // Ends inside an open bracket on purpose: each check adds its own reason and the closing
    // bracket.
    const std::string outcome = "发布完成：已生成 0 个压缩包，0 个文件无改动，0 个失败，未核对文件内容（无法读取“" + p + "”";
    PublishReport report;
    // The fields are the status, the package, the system's text and the reader's problem. Here the
    // system's text is empty, so the reason must come from the problem, with header number 2.
    report.contents = {ContentsStatus::Unreadable, p, {}, {P::HeaderBroken, 2}};
    EXPECT_EQ(RenderOutcome(report), outcome + "：第 2 个中央目录文件头已损坏）");
    // The other way round: the system gave a text and the reader no problem, so that text is shown
    // unchanged.
    report.contents = {ContentsStatus::Unreadable, p, "Permission denied", {}};
    EXPECT_EQ(RenderOutcome(report), outcome + "：Permission denied）");

    // The same problem wording appears inside a verify finding, after the package for a directory
    // that cannot be read and after the entry's name for one that cannot be located.
    EXPECT_EQ(RenderVerifyFinding({VerifyFindingKind::PackageDirectoryUnreadable, p, {}, {P::NoEndRecord}}),
              "“" + p + "”的目录无法读取：没有结束记录");
    EXPECT_EQ(RenderVerifyFinding({VerifyFindingKind::PackageEntryNotLocated, p, {"说明.txt"}, {P::DataPastEnd}}),
              "“" + p + "”中的“说明.txt”无法定位：数据超出了文件末尾");
}

// Gathers texts first and judges them together at the end. The fillers handed in are digits, so a
// pair of letters in a result comes from the wording itself and not from a path or a name.
TEST(DialogTexts, NoEnglishWordOfOurOwnReachesADialog)
{
    std::vector<std::string> texts;
    // Runs up to the id named here and so relies on it being the last one; ids added after it
    // would not be looked at.
    for (int id = 0; id <= static_cast<int>(DialogTextId::ChooseToolDirectory); ++id) {
        const auto text = DialogText(static_cast<DialogTextId>(id));
        EXPECT_FALSE(text.empty()) << id;
        // A text with the product's name is left out as a whole, though it has already been
        // checked for being non-empty.
        if (text.find("Ferrowind") == std::string::npos)  // the product's name stays itself
            texts.push_back(text);
    }
    // Names without letters, so any letter pair comes from the table itself.
    for (int kind = 0; kind <= static_cast<int>(kLastRefusalKind); ++kind)
        texts.push_back(
            RenderRefusal({static_cast<RefusalKind>(kind), PublishField::SourceDir, {"1", "2", "3"}, {{"4", "5"}}}));
    // The three digits fill file, path and reason. No cause is given, so this covers the wording
    // of the kinds; the causes follow in a loop of their own.
    for (int kind = 0; kind <= static_cast<int>(FailureKind::SourceNotRetimed); ++kind)
        texts.push_back(RenderFailure({static_cast<FailureKind>(kind), "1", "2", "3"}));
    // Two values go to each warning, so kinds that list names or mention a second path have
    // something to show.
    for (int kind = 0; kind <= static_cast<int>(WarningKind::CaseOnlyRename); ++kind)
        texts.push_back(RenderWarning({static_cast<WarningKind>(kind), {"1", "2"}}));
    // Starts at 1 and leaves out kind 0. Every slot of the cause is filled, so parts of a sentence
    // that appear only with a path, a code page or a system text are rendered too.
    for (int kind = 1; kind <= static_cast<int>(ZipCauseKind::SourceChanged); ++kind) {
        const ZipCause cause = Cause(static_cast<ZipCauseKind>(kind), "4", "5", "6", "7", 8);
        // SourceNotRead serves only as a carrier here: a cause reaches the dialog inside a
        // failure.
        texts.push_back(RenderFailure({FailureKind::SourceNotRead, "1", "2", "3", cause}));
    }
    texts.push_back(RenderFoldersMade({"1", "2"}));
    texts.push_back(RenderPreviousReleaseReread());
    // An empty report counts as a complete release, and with the stop marked as asked for it
    // yields the remark. With false the text would be empty and nothing would be checked.
    texts.push_back(RenderStopCameLate(PublishReport{}, true));
    texts.push_back(RenderPromoteQuestion("1"));
    texts.push_back(RenderRetimeQuestion({"1", "2"}));
    {
        // The outcome speaks of changed file times only when the report lists such files, so a
        // report of its own is filled in; the braces keep it apart from the others.
        PublishReport retimed;
        retimed.retimed = {"1", "2"};
        retimed.strRetimedTo = "3";
        texts.push_back(RenderOutcome(retimed));
    }
    // Findings, failure and refusal are left empty, so the lines collected are the outcomes' own
    // wording. The "3" is the kept app.xml, which brings in the clause about it.
    for (int outcome = 0; outcome <= static_cast<int>(PromoteOutcome::Failed); ++outcome) {
        for (const auto& line : RenderPromote({static_cast<PromoteOutcome>(outcome), {}, {}, {}, {}, "3"}, "1"))
            texts.push_back(line);
    }
    for (const auto& line : RenderVerify({{PublishField::TestDir, "1", {}}, {PublishField::ProductDir, "2", {true, {}, {}}}}))
        texts.push_back(line);
    for (int kind = 0; kind <= static_cast<int>(VerifyFindingKind::SourceNotRead); ++kind)
        texts.push_back(RenderVerifyFinding({static_cast<VerifyFindingKind>(kind), "1", {"2", "3", "4"}}));
    for (int kind = 0; kind <= static_cast<int>(PromoteFailureKind::NotSaved); ++kind)
        texts.push_back(RenderPromoteFailure({static_cast<PromoteFailureKind>(kind), "1", "2", SaveStep::Write}));
    // Each problem is shown in three places: a package that cannot be read, an entry that cannot
    // be located, and the outcome line. The 2 is the header number for the kinds that name one.
    for (int kind = 1; kind <= static_cast<int>(ZipProblemKind::DataPastEnd); ++kind) {
        const ZipProblem problem{static_cast<ZipProblemKind>(kind), 2};
        texts.push_back(RenderVerifyFinding({VerifyFindingKind::PackageDirectoryUnreadable, "1", {}, problem}));
        texts.push_back(RenderVerifyFinding({VerifyFindingKind::PackageEntryNotLocated, "1", {"3"}, problem}));
        PublishReport report;
        report.contents = {ContentsStatus::Unreadable, "1", {}, problem};
        texts.push_back(RenderOutcome(report));
    }
    // Works on a copy, so the failure message below can still show the text as a user would see
    // it.
    for (const auto& text : texts) {
        // "app.xml", "UTF-8", "U+FFFE", "zlib", ".zip" and the units name things, not words of a sentence.
        std::string sentence = text;
        // The order matters, as a longer name must go before a shorter one inside it. With
        // "app.xml" removed first, "app.xml.previous" would leave "previous" behind, and "retime =
        // yes" would leave "yes" if "retime" came earlier.
        for (const char* name : {"app.xml.previous", "app.xml", "UTF-8", "UTF-16", "U+FFFE", "U+FFFF", "Windows", "ZIP64", "GiB", "zlib", ".zip",
                                 "ferrowind.ini", "[ferrowind]", "retime = yes", "yes 或 no", "retime", "download_address", "test_url", "product_url",
                                 "compression", "standard", "fast", "smallest", "https://", "http://", "XML", "CRC",
                                 "DOS", "0x0B17"}) {
            // Erases a name as often as it occurs, searching from the start again after each cut.
            // A cut always shortens the text, so the loop ends.
            for (auto at = sentence.find(name); at != std::string::npos; at = sentence.find(name))
                sentence.erase(at, std::string(name).size());
        }
        // What is left may hold single letters but no two in a row. A new technical name in a
        // dialog text fails here until it is added to the list above.
        EXPECT_TRUE(HasNoEnglishWord(sentence)) << text;
    }
}

}  // namespace
