/*
 * Derives the verdicts and counts of a publish from the two places a report records trouble: the
 * `ok` flag of each file and the separate `failures` list. Nothing is cached, so each call reads
 * the lists as they stand at that moment. FieldLabel is an independent lookup of the form's field
 * names.
 */
#include "publish_report.h"

#include <algorithm>

namespace ferrowind {

std::size_t PublishReport::ArchiveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const FileResult& f) { return f.ok; }));
}

std::size_t PublishReport::ContentCount() const
{
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const FileResult& f) {
        return f.ok && f.decision == FileDecision::Content;
    }));
}

bool PublishReport::Succeeded() const
{
    return refusals.empty() && failures.empty() && ArchiveCount() == files.size();
}

bool PublishReport::ReleaseComplete() const
{
    const auto package = [](const Failure& f) {
        return f.kind == FailureKind::PackageNotWritten || f.kind == FailureKind::PackageNotPlaced;
    };
    // all_of holds for an empty list, so a report that Succeeded() passes here too. One packed
    // file and one PackageNotWritten give true here and false there.
    return refusals.empty() && ArchiveCount() == files.size() && std::all_of(failures.begin(), failures.end(), package);
}

bool PublishReport::StoppedUntouched() const
{
    return std::any_of(failures.begin(), failures.end(),
                       [](const Failure& f) { return f.kind == FailureKind::StopRequestedUntouched; });
}

std::size_t PublishReport::FailedCount() const
{
    // Cannot wrap: ArchiveCount() counts a subset of `files`. Two files, one of them failed, and
    // one manifest failure give 2 - 1 + 1 = 2.
    return files.size() - ArchiveCount() + failures.size();
}

std::vector<Failure> PublishReport::AllFailures() const
{
    std::vector<Failure> all = failures;
    for (const auto& f : files) {
        if (!f.ok)
            all.push_back(f.failure);
    }
    return all;
}

std::string FieldLabel(PublishField field)
{
    switch (field) {
    case PublishField::SourceDir: return "程序目录";
    case PublishField::TestDir: return "测试目录";
    case PublishField::ProductDir: return "产品目录";
    case PublishField::ToolDir: return "工具目录";
    case PublishField::ProgramName: return "程序名称";
    case PublishField::MinVersion: return "最低版本";
    case PublishField::MaxVersion: return "最高版本";
    case PublishField::TestUrl: return "测试地址";
    case PublishField::ProductUrl: return "产品地址";
    case PublishField::CodePage: return "代码页";
    case PublishField::DownloadAddress: return "下载地址";
    case PublishField::FullPackageDir: return "全压缩包";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

}  // namespace ferrowind
