#include "clear_directory.h"

#include "file.h"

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
    return FailureKind::EntryNotDeleted;
}

}  // namespace

std::vector<Failure> ClearDirectory(const std::string& directory, bool removeDirectory)
{
    std::vector<Failure> failures;
    for (auto& left : platform::ClearTree(directory, removeDirectory))
        failures.push_back({KindOf(left.step), {}, std::move(left.path), std::move(left.error.message)});
    return failures;
}

}  // namespace ferrowind
