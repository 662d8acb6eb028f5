#include "publish_plan.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "file_inventory.h"

namespace ferrowind {

namespace {

// The name up to its last "."; a name without one is its own key, so README pairs
// with the README.zip that the manifest writer lists for it.
std::string_view MatchKey(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsLaterThan(const std::string& fileTime, const std::string& createTime)
{
    const auto file = ParseTimeString(fileTime);
    if (!file)
        return false;
    const auto created = ParseTimeString(createTime);
    return created && *file > *created;
}

}  // namespace

std::vector<FilePlan> PlanPublish(const std::vector<CLocalFileInfo>& inventory,
                                  const CReleaseManifest& previous)
{
    // First entry per key wins: emplace keeps the earlier one.
    std::unordered_map<std::string_view, const CZipFileInfo*> firstByKey;
    firstByKey.reserve(previous.m_arrZipFile.size());
    for (const auto& entry : previous.m_arrZipFile)
        firstByKey.emplace(MatchKey(entry.m_strName), &entry);

    std::vector<FilePlan> plans;
    plans.reserve(inventory.size());
    for (const auto& file : inventory) {
        FilePlan plan{file, FileDecision::New, {}};
        const auto it = firstByKey.find(MatchKey(file.m_strFileName));
        if (it != firstByKey.end()) {
            plan.strPreviousTime = it->second->m_strCreateTime;
            plan.decision = IsLaterThan(file.m_strLastWriteTime, plan.strPreviousTime)
                                ? FileDecision::Changed
                                : FileDecision::Unchanged;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace ferrowind
