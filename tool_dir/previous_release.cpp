#include "previous_release.h"

#include "file.h"

namespace ferrowind {

namespace {

std::string AppXmlOf(const std::string& toolDir)
{
    return toolDir + platform::kPathSeparator + "app.xml";
}

}  // namespace

PreviousRelease ReadPreviousRelease(const std::string& toolDir)
{
    PreviousRelease release;
    // The bytes first: a change between the two reads makes the next refresh read it again.
    release.bytes = platform::ReadWholeFile(AppXmlOf(toolDir));
    release.manifest = LoadAppXml(AppXmlOf(toolDir));
    return release;
}

bool RefreshPreviousRelease(const std::string& toolDir, PreviousRelease& release)
{
    if (platform::ReadWholeFile(AppXmlOf(toolDir)) == release.bytes)
        return false;
    release = ReadPreviousRelease(toolDir);
    return true;
}

}  // namespace ferrowind
