#pragma once

#include <string>
#include <vector>

namespace ferrowind {

// One delivered archive: a `zipfile` element.
struct CZipFileInfo {
    std::string m_strName;
    std::string m_strCreateTime;
    std::string m_strHash;
    std::string m_strUpdateMode;

    bool operator==(const CZipFileInfo&) const = default;
};

// One start-up program: an `app` element under `startup`.
struct CRunExeInfo {
    std::string m_strExe;
    std::string m_strWait;

    bool operator==(const CRunExeInfo&) const = default;
};

// The content of one app.xml, all values as the text they are.
struct CReleaseManifest {
    std::vector<std::string> m_arrUrl;
    std::vector<CZipFileInfo> m_arrZipFile;
    std::vector<CRunExeInfo> m_arrRunExe;
    std::string m_strMinVer;
    std::string m_strMaxVer;
    std::string m_strProgramName;

    bool operator==(const CReleaseManifest&) const = default;
};

// Reads an app.xml. Never fails: a missing, unreadable or malformed file yields what
// could be recovered, down to an empty manifest.
CReleaseManifest LoadAppXml(const std::string& path);

// The form texts that go into a new manifest, used exactly as typed.
struct ManifestFields {
    std::string strProgramName;
    std::string strMinVer;
    std::string strMaxVer;
};

}  // namespace ferrowind
