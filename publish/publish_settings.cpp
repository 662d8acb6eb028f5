/*
 * Fills the publish inputs from the tool directory's settings, then hands them on to a selection
 * or a publish. ApplySettings has to run first on both paths, because what follows takes the
 * inputs it has changed. Refusals of the settings are joined to those of the selection, so a user
 * sees them together. The form's path also saves a typed address afterwards.
 */
#include "publish_settings.h"

#include <iterator>
#include <utility>

#include "file.h"

namespace ferrowind {

namespace {

bool ToolDirectoryExists(const std::string& toolDir)
{
    const auto st = platform::Stat(toolDir);
    // Having no tool directory set passes; a path that is set must name a folder.
    return toolDir.empty() || (st && st->type == platform::FileType::Directory);
}

}  // namespace

std::vector<Refusal> ApplySettings(PublishInputs& inputs, const AddressSettings& given)
{
    // A tool directory that is not there is refused as such; nothing else is worth saying.
    if (!ToolDirectoryExists(inputs.strToolDir))
        return {};
    const ToolSettings file = ReadToolSettings(inputs.strToolDir);
    // The URLs are stored even when there are refusals, so a caller must look at the returned list
    // before using them.
    BaseUrls urls = ResolveBaseUrls(given, file);
    inputs.strTestUrl = std::move(urls.strTestUrl);
    inputs.strProductUrl = std::move(urls.strProductUrl);
    if (!inputs.compression)
        inputs.compression = file.compression.value_or(Compression::Standard);
    if (file.retime)
        inputs.retime = true;
    return std::move(urls.refusals);
}

SourceSelection SelectWithSettings(PublishInputs& inputs, const AddressSettings& given)
{
    std::vector<Refusal> refusals = ApplySettings(inputs, given);
    SourceSelection selection = SelectSources(inputs);
    selection.refusals.insert(selection.refusals.end(), std::make_move_iterator(refusals.begin()),
                              std::make_move_iterator(refusals.end()));
    return selection;
}

PublishReport PublishWithSettings(PublishInputs inputs, const AddressSettings& given,
                                  const CReleaseManifest& previous, const ProgressCallback& progress,
                                  const FileCallback& fileDone)
{
    std::vector<Refusal> refusals = ApplySettings(inputs, given);
    // The inputs are a copy, so the caller's keep their values. One refused setting keeps Publish
    // from running; the selection below then runs just for its own refusals.
    if (refusals.empty())
        return Publish(inputs, previous, progress, fileDone);
    PublishReport report;
    SourceSelection selection = SelectSources(inputs);
    report.refusals = std::move(selection.refusals);
    report.refusals.insert(report.refusals.end(), std::make_move_iterator(refusals.begin()),
                           std::make_move_iterator(refusals.end()));
    return report;
}

PublishReport PublishFromForm(const PublishInputs& inputs, const std::string& addressField,
                              const CReleaseManifest& previous, const ProgressCallback& progress,
                              const FileCallback& fileDone)
{
    const std::string fileAddress = AddressFieldText(inputs.strToolDir);
    // The file's own address is left to the file, where test_url and product_url may stand beside it.
    const auto withSlash = [](std::string text) { return text.empty() || text.back() == '/' ? text : text + '/'; };
    // An empty text gets no slash, so a typed address differs from a file without one, while a/b
    // and a/b/ count as the same.
    const bool typed = !addressField.empty() && withSlash(addressField) != withSlash(fileAddress);
    AddressSettings given;
    if (typed)
        given.downloadAddress = addressField;
    PublishReport report = PublishWithSettings(inputs, given, previous, progress, fileDone);
    // Saving waits for success, so a failed publish leaves the stored address as it was.
    if (typed && report.Succeeded()) {
        if (auto unsaved = SaveDownloadAddress(inputs.strToolDir, withSlash(addressField)))
            report.warnings.push_back(std::move(*unsaved));
    }
    return report;
}

}  // namespace ferrowind
