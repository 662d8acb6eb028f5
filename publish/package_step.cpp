#include "package_step.h"

#include <string_view>
#include <utility>

#include "file.h"
#include "file_name_rules.h"
#include "full_package.h"
#include "publish_inputs.h"
#include "release_record.h"
#include "temporary_names.h"
#include "zip_writer.h"

namespace ferrowind {

std::string SpelledPackageName(const ManifestFields& fields)
{
    std::string name = fields.strProgramName.empty() ? std::string("package") : fields.strProgramName;
    if (!fields.strMaxVer.empty())
        name += "-" + fields.strMaxVer;
    return name + ".zip";
}

std::string FullPackageName(const ManifestFields& fields)
{
    std::string name = SpelledPackageName(fields);
    // Byte by byte: no byte of a multi-byte UTF-8 character is below 0x80.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    }
    return name;
}

bool IsUsablePackageName(const std::string& name)
{
    return IsUsableFileName(name) && platform::FitsInOneFileName(name);
}

void WritePackage(const PublishInputs& inputs, const std::vector<FilePlan>& plans, const ContentsCheck& contents,
                  ProgressTally& tally, PublishReport& report)
{
    // The members are the plans, in order, and are told in that order.
    std::size_t nextMember = 0;
    const auto progress = [&tally, &nextMember](std::uint64_t) {
        if (!tally.progress)
            return;
        std::lock_guard lock(tally.mutex);
        tally.AddPackageEntry(nextMember++);
        tally.Tell();
    };
    std::vector<PackageMember> members;
    members.reserve(plans.size());
    for (const auto& plan : plans) {
        PackageMember member{plan.file.m_strFileName, plan.file.m_strFilePath, {}, {},
                             ListedSource{plan.file.m_nFileSize, plan.file.m_nLastWriteTime}};
        if (plan.decision != FileDecision::Unchanged)
            member.strArchivePath = InFolder(inputs.strTestDir, plan.file.m_strFileTitle + ".zip");
        else
            member.sourceCrc = plan.crc;  // read by the contents check: not read again
        members.push_back(std::move(member));
    }
    PackageOptions options;
    options.strCodepage = inputs.strCodepage;
    options.nJobs = inputs.nJobs;
    options.compression = inputs.compression.value_or(Compression::Standard);
    options.examineSource = inputs.examineSource;
    // The previous release's package, whose entries the contents check has just compared;
    // without one, the newest package there may still serve (its entries are checked alike).
    options.strEarlierPackage = contents.status == ContentsStatus::Checked && !contents.strPath.empty()
                                    ? contents.strPath
                                    : NewestPackage(inputs.strFullPackageDir);

    const std::string path = InFolder(inputs.strFullPackageDir, FullPackageName(inputs.fields));
    const std::string temporary = FreePackageTemporaryPath(inputs.strFullPackageDir);
    const PackageResult result = WriteFullPackage(members, options, temporary, progress);
    report.packageCounts = result.counts;
    if (!result.damagedEntries.empty()) {
        Warning damaged{WarningKind::EarlierPackageDamaged, {options.strEarlierPackage}};
        damaged.names.insert(damaged.names.end(), result.damagedEntries.begin(), result.damagedEntries.end());
        report.warnings.push_back(std::move(damaged));
    }
    if (result.code != ZipWriter::kOk) {
        platform::RemoveFile(temporary);  // best effort: the failure below is what the user must see
        report.failures.push_back({FailureKind::PackageNotWritten, {}, path, result.cause.system, result.cause});
        return;
    }
    platform::SysError error;
    if (!platform::RenameFile(temporary, path, &error)) {
        platform::RemoveFile(temporary);
        report.failures.push_back({FailureKind::PackageNotPlaced, {}, path, error.message});
        return;
    }
    report.strPackage = path;
}

}  // namespace ferrowind
