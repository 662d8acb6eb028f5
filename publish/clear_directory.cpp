/*
 * Has the platform delete a folder's contents and turns each entry it hands back as left behind
 * into a publish failure, with the order of deletion chosen here.
 */
#include "clear_directory.h"

#include "file.h"
#include "temporary_names.h"

namespace ferrowind {

namespace {

FailureKind KindOf(platform::ClearStep step)
{
    switch (step) {
    case platform::ClearStep::OpenDirectory: return FailureKind::DirectoryNotOpened;
    case platform::ClearStep::ExamineDirectory: return FailureKind::DirectoryNotExamined;
    case platform::ClearStep::ListDirectory: return FailureKind::DirectoryNotListed;
    case platform::ClearStep::Examine: return FailureKind::EntryNotExamined;
    case platform::ClearStep::Delete: return FailureKind::EntryNotDeleted;
    case platform::ClearStep::DeleteDirectory: return FailureKind::DirectoryNotDeleted;
    case platform::ClearStep::Moved: return FailureKind::ClearingStopped;
    }
    // The switch has no default label, so a compiler can warn when a new ClearStep lacks a case; a
    // value outside the enumerators ends up here.
    return FailureKind::EntryNotDeleted;
}

// app.xml goes first: a clearing stopped part-way leaves no manifest naming archives that
// are gone. The lock of the run that clears stays.
platform::ClearOrder PublishingFolderOrder(std::string_view name)
{
    if (IsManifestName(name))
        return platform::ClearOrder::First;
    return name == kLockFileName ? platform::ClearOrder::Keep : platform::ClearOrder::Then;
}

}  // namespace

std::vector<Failure> ClearDirectory(const std::string& directory, bool removeDirectory)
{
    std::vector<Failure> failures;
    // The order applies only when the folder stays: a kept lock file would leave the folder
    // non-empty, and a non-empty directory cannot be removed.
    const platform::ClearSelector select = removeDirectory ? nullptr : PublishingFolderOrder;
    for (auto& left : platform::ClearTree(directory, removeDirectory, select))
        failures.push_back({KindOf(left.step), {}, std::move(left.path), std::move(left.error.message)});
    return failures;
}

}  // namespace ferrowind
