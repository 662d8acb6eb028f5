// What verify and promote found, in the dialogs' words: one line per finding, the file first.

#include "dialog_texts.h"

#include "quoting.h"
#include "text_decoding.h"

namespace ferrowind {
namespace {

using dialog_quoting::Because;
using dialog_quoting::Quoted;

// What the finding says of its file.
std::string FindingWhat(const VerifyFinding& f)
{
    using K = VerifyFindingKind;
    // A detail that was not supplied reads as an empty string, so a finding with too few details
    // gives a sentence with a gap instead of an out-of-range access.
    const auto d = [&f](std::size_t i) { return i < f.details.size() ? f.details[i] : std::string(); };
    // Findings about one file inside a package carry that file's name as detail 0, so their other
    // values start at detail 1. With “a.dll” the sentence goes on from the archive's quoted path
    // as 中的“a.dll”….
    const auto entry = [&d](std::size_t i) { return "中的" + Quoted(d(i)); };
    const std::string xml = "不是格式正确的 XML：";
    // The None test keeps a bare colon off the sentence, because RenderZipProblem gives an empty
    // text for None.
    const std::string why = f.zip.kind == ZipProblemKind::None ? std::string() : "：" + RenderZipProblem(f.zip);
    // Each case returns a predicate that reads on directly from the quoted path, and relies on the
    // order in which the finding's details were stored. There is no default label, so a compiler's
    // switch warning can point out a kind without a sentence.
    switch (f.kind) {
    case K::NotRead: return "无法读取";
    case K::ArchiveTooShort: return "只有 " + d(0) + " 字节，容不下一个单文件压缩包";
    case K::NoEndRecord: return "末尾没有结束记录";
    case K::NotOneEntry: return "含有 " + d(0) + " 个文件，而不是一个";
    case K::NoLocalHeader: return "开头没有本地文件头";
    // The actual size comes first and the recorded one second: details {"120", "118"} give 有 120
    // 字节，文件头记录的是 118 字节.
    case K::SizeDisagrees: return "有 " + d(0) + " 字节，文件头记录的是 " + d(1) + " 字节";
    case K::CentralDirectoryMisplaced: return "中央目录不在结束记录所指的位置";
    case K::VersionNeeded: return "所需版本不是 20";
    case K::VersionMadeBy: return "创建版本不是 0x0B17";
    case K::CompressionMethod: return "压缩方法为 " + d(0);
    case K::GeneralPurposeFlags: return "通用标志为 " + d(0);
    case K::LocalTimestampForm: return "本地文件头的扩展时间戳不是 17 字节的格式";
    case K::CentralTimestampForm: return "中央目录的扩展时间戳不是 9 字节的格式";
    case K::HeadersDisagree: return "本地文件头与中央目录不一致";
    case K::CentralPointsElsewhere: return "中央目录指向的不是第一个本地文件头";
    case K::EntryNameUnreadable: return "中的文件名无法按代码页" + Quoted(d(0)) + "读取";
    // The third detail is optional. Its presence is judged by the count of details, so an empty
    // third detail would still add the code page clause.
    case K::EntryNotArchiveName:
        return "装的是" + Quoted(d(0)) + "，而不是名为" + Quoted(d(1)) + "（带或不带扩展名）的文件" +
               (f.details.size() > 2 ? "（文件名似乎是按代码页" + Quoted(d(2)) + "写入的）" : std::string());
    case K::DeflateBroken: return "压缩数据已损坏";
    case K::DataSizeDisagrees: return "数据有 " + d(0) + " 字节，记录的是 " + d(1) + " 字节";
    case K::CrcDisagrees: return "数据的 CRC 与记录的不符";
    case K::PackageDirectoryUnreadable: return "的目录无法读取" + why;
    case K::PackageEntryNameUnreadable: return entry(0) + "文件名无法按代码页" + Quoted(d(1)) + "读取";
    case K::PackageEntryNameUnusable: return entry(0) + "不能作为 Windows 的文件名";
    case K::PackageEntrySameOnWindows: return entry(0) + "在 Windows 上与" + Quoted(d(1)) + "是同一个文件";
    case K::PackageEntryMethod: return entry(0) + "的压缩方法为 " + d(1);
    case K::PackageEntryNotLocated: return entry(0) + "无法定位" + why;
    case K::PackageEntryDataBroken: return entry(0) + "的数据已损坏";
    case K::PackageEntrySizeDisagrees: return entry(0) + "的数据有 " + d(1) + " 字节，记录的是 " + d(2) + " 字节";
    case K::PackageEntryCrcDisagrees: return entry(0) + "的数据的 CRC 与记录的不符";
    case K::ManifestMissing: return "不存在：该目录不完整（发布未完成或失败）";
    case K::ManifestUnreadable: return "无法读取";
    case K::ManifestBadCharacter: return xml + "第 " + d(0) + " 行有 XML 不允许的字符（" + d(1) + "）";
    // The order differs from ManifestBadCharacter: here the reason is detail 0 and the line number
    // detail 1, so {"mismatched tag", "12"} ends in 第 12 行：mismatched tag.
    case K::ManifestNotParsed: return xml + "第 " + d(1) + " 行" + Because(d(0));
    case K::ManifestTextOutsideRoot: return xml + "根元素之外有文本";
    case K::ManifestNoRoot: return xml + "没有根元素";
    case K::ManifestManyRoots: return xml + "有多个根元素";
    case K::ArchiveMissing: return "在 app.xml 中列出，但不存在";
    case K::OlderBuild:
    case K::NewerBuild: {
        // Detail 0 is the archived time as text. When it is empty, the raw DOS date in detail 2 is
        // shown instead, so the reader still sees what the archive holds.
        const std::string archived = d(0).empty() ? "无日期（DOS 日期 " + d(2) + "）" : d(0);
        // The explicit std::string is needed: the literal and the conditional's result are both
        // character pointers, which cannot be added.
        return std::string("装的版本比 app.xml 所列的") + (f.kind == K::OlderBuild ? "旧" : "新") + "（压缩包中为 " +
               archived + "，app.xml 中为 " + d(1) + "）";
    }
    case K::LeftoverTemporary: return "是残留的临时文件：该目录不完整（发布未完成）";
    case K::NotNamedInAppXml: return "未在 app.xml 中列出（是以前的版本留下的）";
    case K::FolderMissing: return "不存在：没有这个目录";
    case K::SourceFolderMissing: return "不存在：没有这个程序目录";
    // Details come in two groups of three, each a name, a size and a CRC-32: 0 to 2 for the
    // archive's content, 3 to 5 for the source file.
    case K::SourceDiffers:
        return "装的" + Quoted(d(0)) + "（" + d(1) + " 字节，CRC-32 " + d(2) + "）与源文件" + Quoted(d(3)) + "（" + d(4) +
               " 字节，CRC-32 " + d(5) + "）不同";
    case K::SourceFileMissing: return "装的" + Quoted(d(0)) + "在程序目录" + Quoted(d(1)) + "中不存在";
    case K::NoSourceForArchive: return "在 app.xml 中列出，但程序目录" + Quoted(d(0)) + "中没有文件打包进它";
    case K::SourceNotNamed: return "不在发布中：app.xml 未列出" + Quoted(d(0)) + "，客户端得不到它";
    case K::SourceNotRead: return "无法读取" + Because(d(0));
    case K::DataPastRecordedSize: return "的数据解压后超过记录的 " + d(0) + " 字节";
    case K::PackageEntryPastRecordedSize: return entry(0) + "的数据解压后超过记录的 " + d(1) + " 字节";
    case K::ArchiveIsLink: return "是链接，不是压缩包：不会跟随它";
    case K::ArchiveIsFolder: return "是文件夹，不是压缩包";
    case K::ArchiveIsSpecial: return "是管道、套接字或设备，不是压缩包：不会打开它";
    case K::ManifestArchiveNameUnusable: return "列出的压缩包" + Quoted(d(0)) + "不是本目录中的普通文件名（不会去查找它）";
    case K::LeftoverUploadTemporary: return "是一次未完成的上传留下的临时文件（下一次上传到此目录时会将其删除）";
    }
    // Reached only by a kind that has no case above, so the line still says something after the
    // path.
    return "有问题";
}

}  // namespace

// Also supplies the cause FindingWhat appends to two package findings. The result has no leading
// punctuation, so a caller adds its own separator and must allow for the empty text.
std::string RenderZipProblem(const ZipProblem& p)
{
    // Built before the switch but used by the two header cases alone; the number is printed as
    // stored, with no offset added.
    const std::string header = "第 " + std::to_string(p.header) + " 个中央目录文件头";
    switch (p.kind) {
    case ZipProblemKind::None: return {};
    case ZipProblemKind::TooShort: return "文件太短，不是压缩包";
    case ZipProblemKind::NotRead: return "读取其内容出错";
    case ZipProblemKind::NoEndRecord: return "没有结束记录";
    case ZipProblemKind::Zip64EndMisplaced: return "ZIP64 结束记录不在其定位记录所指的位置";
    case ZipProblemKind::DirectoryMisplaced: return "中央目录不在结束记录所指的位置";
    case ZipProblemKind::DirectoryTooLarge: return "中央目录过大";
    case ZipProblemKind::TooManyEntries: return "记录的文件数多于中央目录能容纳的";
    case ZipProblemKind::HeaderBroken: return header + "已损坏";
    case ZipProblemKind::HeaderZip64Broken: return header + "的 ZIP64 字段已损坏";
    case ZipProblemKind::NoLocalHeader: return "中央目录所指的位置没有本地文件头";
    case ZipProblemKind::LocalHeaderDisagrees: return "本地文件头与中央目录不一致";
    case ZipProblemKind::DataPastEnd: return "数据超出了文件末尾";
    }
    return "无法读取";
}

std::string RenderVerifyFinding(const VerifyFinding& finding)
{
    // No separator goes between the two parts: “a.zip” and 压缩数据已损坏 join into one sentence.
    return Quoted(finding.strPath) + FindingWhat(finding);
}

// Unlike the verify findings, the path often stands in the middle of the sentence here, so each
// case places it itself.
std::string RenderPromoteFailure(const PromoteFailure& f)
{
    const std::string path = Quoted(f.strPath);
    // Carries its own colon and is empty without a reason, so the cases can append it
    // unconditionally.
    const std::string reason = Because(f.strReason);
    switch (f.kind) {
    case PromoteFailureKind::ToolDirNotADirectory: return path + "不是已存在的目录";
    case PromoteFailureKind::NotRead: return "无法读取" + path + reason;
    case PromoteFailureKind::NotExamined: return "无法读取" + path + "的属性" + reason;
    case PromoteFailureKind::NotSaved:
        // The step matters for this kind alone. Any step other than creating the temporary file or
        // replacing the target is reported as a failed write.
        return f.step == SaveStep::CreateTemporary ? "无法为" + path + "创建临时文件" + reason
               : f.step == SaveStep::Replace       ? "无法替换" + path + reason
                                                   : "无法写入" + path + reason;
    }
    return "无法转正";
}

}  // namespace ferrowind
