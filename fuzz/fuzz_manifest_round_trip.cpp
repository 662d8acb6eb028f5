// A manifest built from arbitrary texts, written and read back, gives the same texts.
//
// Input: fields separated by NUL bytes. The first byte of the first field gives the number of
// start-up programs (bits 0-2) and of inventory files (bits 3-5); the rest of that field is the
// program name. Then the minimum and maximum version, the base URL, a program and its wait for
// each start-up program, a title and a time for each file; missing fields are empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_xml_writer.h"
#include "file_inventory.h"
#include "fuzz_support.h"
#include "release_manifest.h"

namespace ferrowind::fuzz {
namespace {

const ScratchFile& Scratch() {
    static const ScratchFile file("fuzz_manifest_round_trip");
    return file;
}

// The texts that survive a trip through XML: well-formed UTF-8 without NUL, and without the
// characters an XML reader normalises (CR in text; TAB, LF and CR in attribute values). Bytes of
// ill-formed sequences and the excluded characters are dropped.
std::string Representable(std::string_view bytes, std::string_view excluded) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t length = Utf8Length(bytes);
        if (length == 0) {
            bytes.remove_prefix(1);
            continue;
        }
        if (length > 1 || (bytes[0] != '\0' && excluded.find(bytes[0]) == std::string_view::npos)) {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string Text(std::string_view bytes) { return Representable(bytes, "\r"); }
std::string AttributeValue(std::string_view bytes) { return Representable(bytes, "\t\n\r"); }

bool EqualsAsciiNoCase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrowind;
    using namespace ferrowind::fuzz;

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    if (rest.empty()) return 0;
    const unsigned counts = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    auto next = [&rest]() {
        const std::size_t end = rest.find('\0');
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return field;
    };

    const ManifestFields fields{Text(next()), AttributeValue(next()), AttributeValue(next())};
    const std::string url = Text(next());
    std::vector<CRunExeInfo> startup(counts & 7);
    for (CRunExeInfo& app : startup) {
        app.m_strExe = Text(next());
        app.m_strWait = AttributeValue(next());
    }
    std::vector<CLocalFileInfo> inventory((counts >> 3) & 7);
    for (CLocalFileInfo& file : inventory) {
        file.m_strFileTitle = Text(next());
        file.m_strLastWriteTime = AttributeValue(next());
    }

    Scratch().Write(AppXmlText(fields, url, inventory, startup));
    const CReleaseManifest read = LoadAppXml(Scratch().path());

    FUZZ_CHECK(read.m_strProgramName == fields.strProgramName);
    FUZZ_CHECK(read.m_strMinVer == fields.strMinVer);
    FUZZ_CHECK(read.m_strMaxVer == fields.strMaxVer);
    FUZZ_CHECK(read.m_arrUrl == std::vector<std::string>{url});
    FUZZ_CHECK(read.m_arrRunExe == startup);
    FUZZ_CHECK(read.m_arrZipFile.size() == inventory.size());
    for (std::size_t i = 0; i < inventory.size(); ++i) {
        const CZipFileInfo& zip = read.m_arrZipFile[i];
        const std::string& title = inventory[i].m_strFileTitle;
        const char* mode = EqualsAsciiNoCase(title, "sys")    ? "always"
                           : EqualsAsciiNoCase(title, "user") ? "never"
                                                              : "";
        FUZZ_CHECK(zip.m_strName == title + ".zip");
        FUZZ_CHECK(zip.m_strCreateTime == inventory[i].m_strLastWriteTime);
        FUZZ_CHECK(zip.m_strHash.empty());
        FUZZ_CHECK(zip.m_strUpdateMode == mode);
    }
    return 0;
}
