#include "dialog_texts.h"

#include <algorithm>
#include <iterator>

#include "data_size.h"
#include "quoting.h"
#include "text_decoding.h"
#include "zip_writer.h"

namespace ferrowind {

namespace {

using dialog_quoting::Because;
using dialog_quoting::Quoted;

// The last component of a path, as the outcome names the package.
std::string FileNameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Count(std::size_t n)
{
    return std::to_string(n);
}

std::string RefusalWhy(const Refusal& r)
{
    const auto name = [&r](std::size_t i) { return Quoted(i < r.names.size() ? r.names[i] : std::string()); };
    const auto reason = [&r](std::size_t i) { return Because(i < r.names.size() ? r.names[i] : std::string()); };
    // "有 N 个文件<whose>：“a”、“b”", the names from `first` on.
    const auto files = [&r, &name](const std::string& whose, std::size_t first = 0) {
        const std::size_t count = r.names.size() > first ? r.names.size() - first : 0;
        std::string text = "有 " + Count(count) + " 个文件" + whose + "：";
        for (std::size_t i = first; i < r.names.size(); ++i)
            text += (i > first ? "、" : "") + name(i);
        return text;
    };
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
    case RefusalKind::UnusableNames: return files("的名称在 Windows 上无法使用或无法写入 app.xml");
    case RefusalKind::SharedArchive: {
        // One clause a set: “a.exe”和“a.dll”会被打进同一个压缩包“a.zip”.
        const auto title = [](const std::string& n) { return n.substr(0, n.rfind('.')); };
        std::string text;
        bool caseApart = false;  // some set's archive names differ in letter case alone
        for (const auto& group : r.groups) {
            text += text.empty() ? "" : "；";
            for (std::size_t i = 0; i < group.size(); ++i) {
                text += (i == 0 ? "" : i + 1 == group.size() ? "和" : "、") + Quoted(group[i]);
                caseApart = caseApart || title(group[i]) != title(group[0]);
            }
            text += "会被打进同一个压缩包" + Quoted(title(group.empty() ? std::string() : group[0]) + ".zip");
        }
        return caseApart ? text + "（Windows 的文件名不区分大小写）" : text;
    }
    case RefusalKind::ArchiveNameTooLong:
        return files("的压缩包名称（最后一个“.”之前的部分加上“.zip”）过长，无法用作文件名");
    case RefusalKind::UnknownCodePage:
        if (r.names.size() > 1)
            return name(0) + "是本系统没有的代码页" + reason(1);
        return name(0) + "不能用作压缩包内文件名的代码页：更新程序把 0x00-0x7F 的字节当作 ASCII 读取，"
                         "只能用 CP936（GBK）、GB18030、UTF-8 等这类代码页";
    case RefusalKind::NamesOutsideCodePage:
        return files("的名称无法用代码页" + name(0) + "表示（含有该代码页没有的字符，或超过 " +
                         Count(ZipWriter::kMaxNameBytes) + " 字节）",
                     1);
    case RefusalKind::SourceTooLarge: return files("达到 4 GiB - 1 字节或更大，不使用 ZIP64 的压缩包无法容纳");
    case RefusalKind::ExcludeFileNotText:
        return name(0) + "第 " + (r.names.size() > 1 ? PrintableText(r.names[1]) : std::string("?")) +
               " 行既不是 UTF-8，也不是带字节顺序标记的 UTF-16；请将该文件保存为 UTF-8";
    case RefusalKind::BadSetting:
        return name(0) + "第 " + (r.names.size() > 1 ? PrintableText(r.names[1]) : std::string("?")) + " 行" +
               name(2) +
               "不是有效的设置：该文件只能有 download_address、test_url、product_url、compression 和 retime（yes 或 no）（各一次，写作“键 = 值”，"
               "可放在 [ferrowind] 之下），以及以 ; 或 # 开头的注释";
    case RefusalKind::NoDownloadAddress:
        return "未填写，且本程序没有内置的发布服务器：请在“下载地址”中填写服务器地址，"
               "或在工具目录的 ferrowind.ini 中写入 download_address = 地址";
    case RefusalKind::BadBaseUrl:
        return (r.names.size() > 3   ? name(1) + "第 " + PrintableText(r.names[3]) + " 行的 " + r.names[2] + " 是"
                : r.names.size() > 2 ? name(1) + "中的 " + r.names[2] + " 是"
                                     : std::string()) +
               name(0) +
               "，它不是有效的下载地址：必须以 http:// 或 https:// 开头，含有主机名，并以“/”结尾";
    case RefusalKind::PackageFolderInside: return name(0) + "就是或位于" + name(1) + "之内，全压缩包不能放在那里";
    case RefusalKind::PublishRunning:
        return "正被另一次发布或转正使用（它持有" + name(0) + "）；请等它结束后再试";
    case RefusalKind::LockNotTaken: return "无法加锁以防止同时发布：" + name(0) + reason(1);
    case RefusalKind::PackageOfOtherRelease:
        return "对应的全压缩包" + name(0) + "已存在，且装的是另一个版本；请提高最高版本，或把那个全压缩包移走";
    case RefusalKind::BadCompression:
        return name(0) + "第 " + (r.names.size() > 1 ? PrintableText(r.names[1]) : std::string("?")) +
               " 行的 compression 为" + name(2) + "，不是可用的压缩方式：只能是 standard（默认）、fast 或 smallest";
    case RefusalKind::ServerFolder:
        return name(0) + "是服务器目录：只能上传到它，不能发布到它里面（上传在其中留下了" + name(1) + "）";
    case RefusalKind::DuplicateSetting:
        return name(0) + "第 " + (r.names.size() > 1 ? PrintableText(r.names[1]) : std::string("?")) + " 行再次设置了 " +
               (r.names.size() > 2 ? PrintableText(r.names[2]) : std::string("?")) + "（第 " +
               (r.names.size() > 3 ? PrintableText(r.names[3]) : std::string("?")) +
               " 行已设置过）：无法判断要用哪一个，请只保留其中一行";
    case RefusalKind::SourceIsToolDirectory:
        return name(0) + "就是工具目录" + name(1) +
               "或含有它的 app.xml：发布会把上一版的 app.xml、ferrowind.ini 和锁文件当作程序文件发出去；请填写生成的程序文件所在的文件夹";
    case RefusalKind::LockFileIsLink:
        return "无法加锁以防止同时发布：锁文件" + name(0) + "是一个链接，本工具从不通过链接加锁；请删除该链接（下次运行会自行建立锁文件）";
    }
    return "无法发布";
}

// The archive writer's account of a failure. `failedArchive` is the archive the failure's own
// line already names: the account then says "that archive" rather than quote it again.
std::string ZipCauseWhy(const ZipCause& c, const std::string& failedArchive)
{
    const std::string archive = c.archive.empty()            ? std::string("输出")
                                : c.archive == failedArchive ? std::string("该压缩包")
                                                             : "压缩包" + Quoted(c.archive);
    const std::string source = "源文件" + Quoted(c.path);
    const std::string codepage = "代码页" + Quoted(c.name);
    const std::string system = Because(c.system);
    const std::string number = std::to_string(c.number);
    const std::string noZip64 = "（不使用 ZIP64 的压缩包以 4 GiB 为限）";
    switch (c.kind) {
    case ZipCauseKind::None: return {};
    case ZipCauseKind::EmptyName: return "文件名为空";
    case ZipCauseKind::NameHasNul: return "文件名含有空字符（U+0000）";
    case ZipCauseKind::NameNotUtf8: return "文件名不是有效的 UTF-8（偏移 " + number + " 处）";
    case ZipCauseKind::UnknownCodePage: return "未知的" + codepage + system;
    case ZipCauseKind::NameTooLong: return "文件名" + Quoted(c.path) + "按" + codepage + "编码超过 " + number + " 字节";
    case ZipCauseKind::NameConvertsToNothing: return "文件名按" + codepage + "编码后为空";
    case ZipCauseKind::SourceNotOpened: return "无法打开" + source + system;
    case ZipCauseKind::SourceNotExamined: return "无法读取" + source + "的属性" + system;
    case ZipCauseKind::SourceNotAFile: return source + "不是普通文件";
    case ZipCauseKind::SourceTooLarge: return source + "有 " + number + " 字节，过大" + noZip64;
    case ZipCauseKind::SourceNotRead: return "读取" + source + "出错" + system;
    case ZipCauseKind::SourceEndedEarly: return "读取" + source + "出错：文件提前结束";
    case ZipCauseKind::SourceChangedWhileCopied: return "读取" + source + "出错：复制其数据期间它被改动了";
    case ZipCauseKind::SourceGrewTooLarge: return source + "在读取中增长到 4 GiB 以上" + noZip64;
    case ZipCauseKind::SourceOverfillsArchive: return "加入" + source + "后" + archive + "将超过 4 GiB" + noZip64;
    case ZipCauseKind::ArchiveTooLarge: return archive + "将超过 4 GiB" + noZip64;
    case ZipCauseKind::ArchiveNotCreated: return "无法创建" + archive + system;
    case ZipCauseKind::ArchiveNotWritten: return "无法写入" + archive + system;
    case ZipCauseKind::ArchiveNotRewritten: return "无法改写" + archive + "：位置超出已写入的内容";
    case ZipCauseKind::ArchiveNotClosed: return "无法关闭" + archive + system;
    case ZipCauseKind::ArchiveClosedTwice: return "无法关闭" + archive + "：它已经关闭";
    case ZipCauseKind::EarlierWriteFailed: return "先前写入" + archive + "时已出错";
    case ZipCauseKind::ArchiveIncomplete: return archive + "不完整：先前的写入已出错";
    case ZipCauseKind::TooManyEntries: return "条目过多（不使用 ZIP64 的压缩包最多容纳 65535 个）";
    case ZipCauseKind::CompressorFailed:
        return "压缩出错：zlib 的 " + PrintableText(c.name) + " 返回代码 " + number +
               (c.system.empty() ? std::string() : "（" + PrintableText(c.system) + "）");
    case ZipCauseKind::WriterClosed: return archive + "已关闭，不能再加入文件";
    case ZipCauseKind::WriterClosedTwice: return archive + "已经关闭过";
    case ZipCauseKind::EntryStillOpen: return archive + "中还有文件正在加入";
    case ZipCauseKind::NoEntryBegun: return archive + "中没有开始加入的文件";
    case ZipCauseKind::EntryNotFullyPacked: return archive + "中的文件未打包完就被结束";
    case ZipCauseKind::OutputIncomplete: return "输出缺少写入、改写或关闭的函数";
    case ZipCauseKind::OutOfMemory: return "内存不足";
    case ZipCauseKind::SourceChanged: return source + "仍在写入：读取期间它被改动了";
    }
    return "压缩出错";
}

// Why a file could not be packed: the archive writer's cause in the dialogs' words when it
// gave one (its own account is English), else the reason as it stands.
std::string PackingReason(const Failure& f)
{
    if (f.cause.kind == ZipCauseKind::None)
        return Because(f.strReason);
    // The line says already that this archive could not be created: only the system's word is new.
    if (f.kind == FailureKind::ArchiveNotCreated && f.cause.kind == ZipCauseKind::ArchiveNotCreated &&
        f.cause.archive == f.strPath)
        return Because(f.cause.system);
    return "：" + ZipCauseWhy(f.cause, f.strPath);
}

// How many failures say the run stopped as asked: one when it did, none otherwise.
std::size_t StopsRequested(const PublishReport& report)
{
    return static_cast<std::size_t>(std::count_if(report.failures.begin(), report.failures.end(),
                                                  [](const Failure& f) { return f.kind == FailureKind::StopRequested; }));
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
    case DialogTextId::VerifyButton: return "校验";
    case DialogTextId::PromoteButton: return "转正";
    case DialogTextId::StopQuestion:
        return "要停止发布吗？\n已完成的压缩包会留下，但不会写入 app.xml：测试目录和产品目录都将不完整，需要重新发布。";
    case DialogTextId::CloseQuestion:
        return "正在发布。要停止发布并关闭窗口吗？\n已完成的压缩包会留下，但不会写入 app.xml：测试目录和产品目录都将不完整，"
               "需要重新发布。";
    case DialogTextId::Stopping: return "正在停止发布…";
    case DialogTextId::Verifying: return "正在校验…";
    case DialogTextId::Promoting: return "正在转正…";
    case DialogTextId::ChooseToolDirectory: return "选择工具目录（存放 app.xml 和 ferrowind.ini 的目录）";
    }
    return "Ferrowind";
}

std::string RenderCaption(const std::string& toolDir)
{
    return "Ferrowind - " + PrintableText(toolDir);
}

std::string RenderFoldersMade(const std::vector<std::string>& folders)
{
    std::string text = "已新建目录";
    for (std::size_t i = 0; i < folders.size(); ++i)
        text += (i == 0 ? "" : "、") + Quoted(folders[i]);
    return text;
}

std::string RenderPreviousReleaseReread()
{
    return "工具目录的 app.xml 已改变，已重新读取上一版";
}

std::string RenderStopCameLate(const PublishReport& report, bool stopAsked)
{
    if (!stopAsked || StopsRequested(report) != 0 || !report.ReleaseComplete())
        return {};
    return "停止请求到达时压缩包已全部完成，app.xml 已写入：本次发布是完整的";
}

std::vector<std::string> RenderVerify(const std::vector<FolderCheck>& checks)
{
    bool ok = true;
    std::string summary;
    for (const FolderCheck& c : checks) {
        ok = ok && c.report.Ok();
        const std::size_t notes = c.report.notes.size();
        summary += (summary.empty() ? "" : "，") + FieldLabel(c.field) + Quoted(c.strDir) +
                   (c.report.missing            ? std::string("不存在")
                    : c.report.problems.empty() ? std::string("完好")
                                                : "有 " + Count(c.report.problems.size()) + " 个问题") +
                   (notes ? "（" + Count(notes) + " 条说明）" : std::string());
    }
    std::vector<std::string> lines{(ok ? "校验通过：" : "校验未通过：") + summary};
    for (const FolderCheck& c : checks) {
        if (c.report.missing)
            continue;  // the summary said it
        for (const VerifyFinding& f : c.report.problems)
            lines.push_back(RenderVerifyFinding(f));
    }
    for (const FolderCheck& c : checks) {
        for (const VerifyFinding& f : c.report.notes)
            lines.push_back(RenderVerifyFinding(f));
    }
    return lines;
}

std::string RenderRetimeQuestion(const std::vector<std::string>& files)
{
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i)
        names += (i == 0 ? "" : "、") + Quoted(files[i]);
    return "这些文件与上一版不同，但时间不晚于上一版：" + names +
           "。\n按时间比较的更新程序不会下载它们。要把它们的修改时间改为当前时间后发布吗？"
           "\n（这是本工具对程序目录唯一的改动；选择“否”则照常发布并给出警告。）";
}

std::string RenderPromoteQuestion(const std::string& productDir)
{
    return "要转正吗？\n产品目录" + Quoted(productDir) +
           "中的 app.xml 将成为工具目录的 app.xml，下一次发布以它为上一版；原来的 app.xml 保留为 app.xml.previous。"
           "\n请先确认产品目录的文件已全部上传到服务器。";
}

std::vector<std::string> RenderPromote(const PromoteResult& result, const std::string& productDir)
{
    const std::string unchanged = "；工具目录的 app.xml 未改变";
    std::vector<std::string> lines;
    switch (result.outcome) {
    case PromoteOutcome::Promoted:
        lines.push_back("已转正：产品目录" + Quoted(productDir) + "的 app.xml 已成为上一版" +
                        (result.strKept.empty() ? std::string() : "，原来的保留为" + Quoted(result.strKept)));
        break;
    case PromoteOutcome::AlreadyPromoted:
        lines.push_back("无需转正：工具目录的 app.xml 与产品目录" + Quoted(productDir) + "的相同");
        break;
    case PromoteOutcome::Refused:
        if (result.refusal)
            lines.push_back("未转正：" + RenderRefusal(*result.refusal));
        else if (result.failure)
            lines.push_back("未转正：" + RenderPromoteFailure(*result.failure));
        else
            lines.push_back("未转正：产品目录" + Quoted(productDir) + "不是完整的发布" + unchanged);
        for (const VerifyFinding& f : result.problems)
            lines.push_back(RenderVerifyFinding(f));
        return lines;
    case PromoteOutcome::Failed:
        lines.push_back("转正失败" +
                        (result.failure ? "：" + RenderPromoteFailure(*result.failure) : std::string()) + unchanged);
        return lines;
    }
    for (const VerifyFinding& f : result.notes)
        lines.push_back(RenderVerifyFinding(f));
    return lines;
}

std::string RenderRefusal(const Refusal& refusal)
{
    return FieldLabel(refusal.field) + "：" + RefusalWhy(refusal);
}

std::string RenderRefusals(const std::vector<Refusal>& refusals)
{
    std::string text;
    for (const Refusal& r : refusals) {
        // Appended in steps: g++ 12 warns falsely (-Wrestrict) about "literal" + a temporary.
        if (!text.empty())
            text += '\n';
        text += RenderRefusal(r);
    }
    return text;
}

std::string RenderWarning(const Warning& w)
{
    const auto name = [&w](std::size_t i) { return Quoted(i < w.names.size() ? w.names[i] : std::string()); };
    switch (w.kind) {
    case WarningKind::NoPreviousRelease:
        return "没有上一版：" + name(0) + "不存在，所有文件都按新文件打包，也不带启动程序";
    case WarningKind::AddressNotSaved:
        return "下载地址未能保存到" + name(0) + Because(w.names.size() > 1 ? w.names[1] : std::string());
    case WarningKind::AddressFileNotSettings:
        return "下载地址未能保存到" + name(0) + "：这个文件不是本工具能读取的设置文件，未作改动";
    case WarningKind::EarlierPackageDamaged: {
        std::string entries;
        for (std::size_t i = 1; i < w.names.size(); ++i)
            entries += (i == 1 ? "" : i + 1 == w.names.size() ? "和" : "、") + name(i);
        return "上一个全压缩包" + name(0) + "中" + entries + "的数据已损坏，已改从源文件打包";
    }
    case WarningKind::VersionNotRaised:
        return "最高版本" + name(1) + "不高于上一版的" + name(0) + "，请提高版本号，以免本版的全压缩包占用上一版的文件名";
    case WarningKind::ContentNotNewer:
        return name(0) + "的内容与上一版不同，但其时间" + name(1) + "不晚于客户端已有的时间" + name(2) +
               "，按时间比较的更新程序可能不会下载它；请在发布时对“是否改为当前时间”的询问回答“是”（或在 ferrowind.ini 中设置 "
               "retime = yes），或给该文件一个新的时间后重新发布";
    case WarningKind::PreviousArchiveNameUnusable:
        return "上一版的 app.xml 列出的压缩包" + name(0) + "不是普通文件名：已忽略该项，没有文件与它配对";
    case WarningKind::PackageNameReplaced:
        return "全压缩包名为" + name(0) + "：Windows 无法用" + name(1) +
               "作文件名，其中 Windows 不能用的字符都换成了“_”（app.xml 中的程序名称不变）；无需其他操作，"
               "如要自定包名，请修改程序名称";
    case WarningKind::PackageNameUnusable:
        return "未生成全压缩包：Windows 上不能有名为" + name(0) +
               "的文件（设备名，或名称过长）；请修改程序名称或最高版本，或清空“全压缩包”一栏，不生成全压缩包";
    case WarningKind::RenameKeepsOldFile:
        return name(0) + "打包为" + name(1) + "，而上一版的" + name(1) + "中是" + name(2) + "：客户端会保留旧文件" +
               name(2) + "（更新程序不会得知它已不在本版中）；请另行从客户端删除它，或给新文件换一个最后一个点之前的名称";
    case WarningKind::CaseOnlyRename:
        return name(0) + "打包为" + name(1) + "，上一版的" + name(2) +
               "列为已移除：两者只有字母大小写不同，Windows 视为同一个文件，Windows 服务器目录中两者是同一个压缩包"
               "（上传时按 app.xml 中的名称命名）；删除已移除压缩包中文件的 Windows 客户端可能在写入" + name(0) +
               "之后又把它删除";
    }
    return {};
}

std::string RenderFailure(const Failure& f)
{
    const std::string path = Quoted(f.strPath);
    const std::string reason = Because(f.strReason);
    const std::string file = PrintableText(f.strFile) + "：";
    const std::string packingReason = PackingReason(f);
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
    case FailureKind::ArchiveNotCreated: return file + "无法创建压缩包" + path + packingReason;
    case FailureKind::EntryNameRejected: return file + "文件名无法存入压缩包" + path + packingReason;
    case FailureKind::SourceNotRead: return file + "无法读取源文件，压缩包" + path + "未完成" + packingReason;
    case FailureKind::ArchiveNotWritten: return file + "压缩包" + path + "未能写完" + packingReason;
    case FailureKind::ArchiveNotCopied: return file + "无法复制到" + path + reason;
    case FailureKind::ArchiveNotPlaced: return file + "压缩包已写好，但无法改名为" + path + reason;
    case FailureKind::PackageNotWritten: return "全压缩包" + path + "未能写完" + packingReason;
    case FailureKind::PackageNotPlaced: return "全压缩包已写好，但无法改名为" + path + reason;
    case FailureKind::OutOfMemory: return "内存不足，发布中途停止";
    case FailureKind::Stopped: return "发布中途停止" + reason;
    case FailureKind::StopRequested: return "发布已按要求停止，已开始的压缩包已删除";
    case FailureKind::SourceStillWritten:
        return file + "仍在写入：每次读取时它都在变化，未生成压缩包；请等它写完后重新发布";
    case FailureKind::StopRequestedUntouched: return "发布已按要求停止，测试目录和产品目录都未改动";
    case FailureKind::SourceNotRetimed:
        return file + "无法改为当前时间" + path + reason + "，未发布";
    }
    return "发布出错" + reason;
}

std::string RenderOutcome(const PublishReport& report)
{
    if (report.StoppedUntouched())
        return "发布已停止，测试目录和产品目录都未改动";
    if (const std::size_t stops = StopsRequested(report); stops != 0) {
        std::string line = "发布已停止，测试目录和产品目录不完整，未写入 app.xml：已生成 " + Count(report.ArchiveCount()) +
                           " 个压缩包，" + Count(report.FailedCount() - stops) + " 个失败";
        for (const Warning& w : report.warnings)
            line += "；" + RenderWarning(w);
        return line;
    }
    // The first sentence says whether clients can be given this release; the counts follow.
    const std::string verdict = report.FailedCount() == 0 ? "发布完成"
                                : report.ReleaseComplete() ? "发布完成，但全压缩包未生成"
                                                           : "发布不完整，未写入 app.xml";
    std::string line = verdict + "：已生成 " + Count(report.ArchiveCount()) + " 个压缩包，" + Count(report.nUnchanged) +
                       " 个文件无改动，" + Count(report.FailedCount()) + " 个失败";
    if (!report.excluded.empty())
        line += "，" + Count(report.excluded.size()) + " 个文件已排除";
    if (!report.skippedFolders.empty())
        line += "，跳过 " + Count(report.skippedFolders.size()) + " 个子目录";
    if (!report.skippedOthers.empty())
        line += "，跳过 " + Count(report.skippedOthers.size()) + " 个非普通文件";
    if (const std::size_t content = report.ContentCount(); content != 0)
        line += "，其中 " + Count(content) + " 个因内容与上一版不同而重新打包";
    if (!report.removed.empty())
        line += "，" + Count(report.removed.size()) + " 个压缩包已不在本版中";
    if (!report.retimed.empty()) {
        line += "，已将";
        for (std::size_t i = 0; i < report.retimed.size(); ++i)
            line += (i == 0 ? "" : "、") + Quoted(report.retimed[i]);
        line += "的时间改为当前时间" + PrintableText(report.strRetimedTo);
    }
    switch (report.contents.status) {
    case ContentsStatus::Checked:
    case ContentsStatus::NothingToCheck: break;
    case ContentsStatus::NoPackageFolder: line += "，未核对文件内容（没有全压缩包目录）"; break;
    case ContentsStatus::NoPackage:
        line += "，未核对文件内容（" + Quoted(report.contents.strPath) + "中没有上一版的全压缩包）";
        break;
    case ContentsStatus::Unreadable:
        line += "，未核对文件内容（无法读取" + Quoted(report.contents.strPath) +
                (report.contents.zipProblem.kind != ZipProblemKind::None
                     ? "：" + RenderZipProblem(report.contents.zipProblem)
                     : Because(report.contents.strProblem)) +
                "）";
        break;
    }
    if (report.compression == Compression::Fast)
        line += "，压缩方式：快速（fast）";
    else if (report.compression == Compression::Smallest)
        line += "，压缩方式：最小（smallest）";
    if (!report.strPackage.empty())
        line += "，全压缩包" + Quoted(FileNameOf(report.strPackage));
    else if (!report.strPackageFolderMissing.empty())
        line += "，全压缩包目录" + Quoted(report.strPackageFolderMissing) + "不存在，未生成全压缩包";
    for (const Warning& w : report.warnings)
        line += "；" + RenderWarning(w);
    return line;
}

std::string RenderProgress(const PublishProgress& progress)
{
    return Count(progress.nFilesDone) + " / " + Count(progress.nFilesTotal) + " 个文件，" +
           RenderDataSize(progress.nBytesDone) + " / " + RenderDataSize(progress.nBytesTotal);
}

int ProgressPosition(const PublishProgress& progress)
{
    if (progress.nBytesTotal > 0)
        return static_cast<int>(progress.nBytesDone * kProgressSteps / progress.nBytesTotal);
    if (progress.nFilesTotal > 0)
        return static_cast<int>(progress.nFilesDone * kProgressSteps / progress.nFilesTotal);
    return 0;
}

int FinishedPosition(const PublishProgress& last, bool releaseComplete)
{
    if (last.nFilesTotal == 0)
        return releaseComplete ? kProgressSteps : 0;
    return ProgressPosition(last);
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
    const DataSize size = InBinaryUnits(bytes);
    if (!size.unit)
        return std::to_string(bytes) + " 字节";
    return std::to_string(size.nWhole) + "." + std::to_string(size.nTenths) + " " + size.unit;
}

}  // namespace ferrowind
