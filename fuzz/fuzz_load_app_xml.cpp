// Arbitrary bytes as app.xml: every way of decoding (marks, declared encodings, UTF-8, the legacy
// code page) and whatever structure the XML parser recovers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_xml_writer.h"
#include "fuzz_support.h"
#include "release_manifest.h"

namespace ferrowind::fuzz {
namespace {

const ScratchFile& Scratch() {
    static const ScratchFile file("fuzz_load_app_xml");
    return file;
}

bool AllUtf8(const CReleaseManifest& manifest) {
    bool ok = IsValidUtf8(manifest.m_strProgramName) && IsValidUtf8(manifest.m_strMinVer) &&
              IsValidUtf8(manifest.m_strMaxVer);
    for (const std::string& url : manifest.m_arrUrl) ok = ok && IsValidUtf8(url);
    for (const CZipFileInfo& zip : manifest.m_arrZipFile) {
        ok = ok && IsValidUtf8(zip.m_strName) && IsValidUtf8(zip.m_strCreateTime) &&
             IsValidUtf8(zip.m_strHash) && IsValidUtf8(zip.m_strUpdateMode);
    }
    for (const CRunExeInfo& app : manifest.m_arrRunExe) {
        ok = ok && IsValidUtf8(app.m_strExe) && IsValidUtf8(app.m_strWait);
    }
    return ok;
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrowind;
    using namespace ferrowind::fuzz;

    Scratch().Write(std::string_view(reinterpret_cast<const char*>(data), size));
    const CReleaseManifest previous = LoadAppXml(Scratch().path());

    // Whatever the file held, the reader hands out UTF-8: the form shows it and the writer
    // copies it into the new manifests as it is.
    FUZZ_CHECK(AllUtf8(previous));

    // The start-up programs, name and versions carried into a new manifest read back as they
    // were, but for the line-end and attribute normalisation every XML reader applies.
    const ManifestFields fields{previous.m_strProgramName, previous.m_strMinVer,
                                previous.m_strMaxVer};
    const std::string url = previous.m_arrUrl.empty() ? std::string() : previous.m_arrUrl.front();
    Scratch().Write(AppXmlText(fields, url, {}, previous.m_arrRunExe));
    const CReleaseManifest next = LoadAppXml(Scratch().path());

    FUZZ_CHECK(next.m_strProgramName == NormalizeLineEnds(previous.m_strProgramName));
    FUZZ_CHECK(next.m_strMinVer == NormalisedAttribute(previous.m_strMinVer));
    FUZZ_CHECK(next.m_strMaxVer == NormalisedAttribute(previous.m_strMaxVer));
    FUZZ_CHECK(next.m_arrUrl == std::vector<std::string>{NormalizeLineEnds(url)});
    FUZZ_CHECK(next.m_arrZipFile.empty());
    FUZZ_CHECK(next.m_arrRunExe.size() == previous.m_arrRunExe.size());
    for (std::size_t i = 0; i < next.m_arrRunExe.size(); ++i) {
        FUZZ_CHECK(next.m_arrRunExe[i].m_strExe == NormalizeLineEnds(previous.m_arrRunExe[i].m_strExe));
        FUZZ_CHECK(next.m_arrRunExe[i].m_strWait ==
                   NormalisedAttribute(previous.m_arrRunExe[i].m_strWait));
    }
    return 0;
}
