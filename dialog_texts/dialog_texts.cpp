#include "dialog_texts.h"

#include <iterator>

#include "source_rules.h"

namespace ferrowind {

namespace {

// A name or path as the dialogs quote it; bytes that cannot be shown are escaped.
std::string Quoted(const std::string& text)
{
    return "“" + PrintableText(text) + "”";
}

// `reason` after a full-width colon; nothing when there is none.
std::string Because(const std::string& reason)
{
    return reason.empty() ? std::string() : "：" + PrintableText(reason);
}

std::string Count(std::size_t n)
{
    return std::to_string(n);
}

std::string RefusalWhy(const Refusal& r)
{
    const auto name = [&r](std::size_t i) { return Quoted(i < r.names.size() ? r.names[i] : std::string()); };
    const auto reason = [&r](std::size_t i) { return Because(i < r.names.size() ? r.names[i] : std::string()); };
    switch (r.kind) {
    case RefusalKind::EmptyField: return "未填写";
    case RefusalKind::NotADirectory: return name(0) + "不是已有的目录";
    case RefusalKind::UnreadableDirectory: return "无法读取" + name(0) + reason(1);
    case RefusalKind::HoldsSource: return name(0) + "包含程序目录，清空它会毁掉要发布的文件";
    case RefusalKind::HoldsPreviousRelease: return name(0) + "包含上一版的" + name(1) + "，清空它会将其删除";
    case RefusalKind::SameDirectory: return name(0) + "与测试目录是同一个目录";
    case RefusalKind::InsideOther: return name(0) + "位于" + name(1) + "之内，清空后者会将其删除";
    case RefusalKind::UnwritableField:
        return name(0) + "含有控制字符（或 U+FFFE、U+FFFF、非 UTF-8 字节），无法写入 app.xml";
    case RefusalKind::UnreadableExcludeFile: return "无法读取" + name(0) + reason(1);
    case RefusalKind::UnusableNames: {
        std::string text = "有 " + Count(r.names.size()) + " 个文件的名称在 Windows 上无法使用或无法写入 app.xml：";
        for (std::size_t i = 0; i < r.names.size(); ++i)
            text += (i ? "、" : "") + name(i);
        return text;
    }
    case RefusalKind::SharedArchive: return name(0) + "和" + name(1) + "会被打进同一个压缩包" + name(2);
    }
    return "无法发布";
}

}  // namespace

std::string DialogText(DialogTextId id)
{
    switch (id) {
    case DialogTextId::Caption: return "Ferrowind";
    case DialogTextId::OkButton: return "确定";
    case DialogTextId::CancelButton: return "取消";
    case DialogTextId::PublishButton: return "发布";
    case DialogTextId::SourceDirLabel: return "程序目录";
    case DialogTextId::TestDirLabel: return "测试目录";
    case DialogTextId::ProductDirLabel: return "产品目录";
    case DialogTextId::FullPackageLabel: return "全压缩包";
    case DialogTextId::ProgramNameLabel: return "程序名称";
    case DialogTextId::MinVersionLabel: return "最低版本";
    case DialogTextId::MaxVersionLabel: return "最高版本";
    case DialogTextId::DownloadUrlLabel: return "下载地址";
    case DialogTextId::AboutMenuItem: return "关于 Ferrowind(&A)...";
    case DialogTextId::AboutCaption: return "关于 Ferrowind";
    case DialogTextId::AboutVersion: return "Ferrowind，1.0 版";
    case DialogTextId::AboutTagline: return "发布工具";
    case DialogTextId::Publishing: return "正在发布…";
    case DialogTextId::ClosingAfterPublish: return "正在发布，完成后关闭…";
    }
    return "Ferrowind";
}

std::string RenderRefusal(const Refusal& refusal)
{
    return FieldLabel(refusal.field) + "：" + RefusalWhy(refusal);
}

std::string RenderFailure(const Failure& f)
{
    const std::string path = Quoted(f.strPath);
    const std::string reason = Because(f.strReason);
    const std::string file = PrintableText(f.strFile) + "：";
    switch (f.kind) {
    case FailureKind::DirectoryNotOpened: return "无法打开目录" + path + reason;
    case FailureKind::DirectoryNotExamined: return "无法读取目录" + path + "的属性" + reason;
    case FailureKind::DirectoryNotListed: return "无法列出目录" + path + "的内容" + reason;
    case FailureKind::EntryNotExamined: return "无法读取" + path + "的属性" + reason;
    case FailureKind::EntryNotDeleted: return "无法删除" + path + reason;
    case FailureKind::DirectoryNotDeleted: return "无法删除目录" + path + reason;
    case FailureKind::ClearingStopped: return "清空中止：" + path + "在清空过程中被移动";
    case FailureKind::ManifestNotCreated: return "清单未写入：无法为" + path + "创建临时文件" + reason;
    case FailureKind::ManifestNotWritten: return "清单未写入：无法写入" + path + reason;
    case FailureKind::ManifestNotReplaced: return "清单未写入：无法替换" + path + reason;
    case FailureKind::ArchiveNotCreated: return file + "无法创建压缩包" + path + reason;
    case FailureKind::EntryNameRejected: return file + "文件名无法存入压缩包" + path + reason;
    case FailureKind::SourceNotRead: return file + "无法读取源文件，压缩包" + path + "未完成" + reason;
    case FailureKind::ArchiveNotWritten: return file + "压缩包" + path + "未能写完" + reason;
    case FailureKind::ArchiveNotCopied: return file + "无法复制到" + path + reason;
    case FailureKind::OutOfMemory: return "内存不足，发布中途停止";
    case FailureKind::Stopped: return "发布中途停止" + reason;
    }
    return "发布出错" + reason;
}

std::string RenderOutcome(const PublishReport& report)
{
    std::string line = "已生成 " + Count(report.ArchiveCount()) + " 个压缩包，" + Count(report.nUnchanged) +
                       " 个文件无改动，" + Count(report.FailedCount()) + " 个失败";
    if (!report.excluded.empty())
        line += "，" + Count(report.excluded.size()) + " 个文件已排除";
    return line;
}

std::string RenderProgress(const PublishProgress& progress)
{
    return Count(progress.nFilesDone) + " / " + Count(progress.nFilesTotal) + " 个文件，" +
           RenderDataSize(progress.nBytesDone) + " / " + RenderDataSize(progress.nBytesTotal);
}

std::string RenderNotStarted(const std::string& reason)
{
    return "未能开始发布" + Because(reason);
}

std::string RenderMoreLines(std::size_t count)
{
    return "…（另有 " + Count(count) + " 条）";
}

std::string RenderDataSize(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " 字节";
    // Integers only: the decimal point must not follow the process's locale.
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    std::uint64_t size = 1024;
    while (unit + 1 < std::size(kUnits) && bytes / size >= 1024) {
        size *= 1024;
        ++unit;
    }
    std::uint64_t whole = bytes / size;
    std::uint64_t tenths = ((bytes % size) * 10 + size / 2) / size;  // size is at most 2^60: no overflow
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    if (whole == 1024 && unit + 1 < std::size(kUnits)) {  // rounded up into the next unit
        whole = 1;
        ++unit;
    }
    return std::to_string(whole) + "." + std::to_string(tenths) + " " + kUnits[unit];
}

}  // namespace ferrowind
