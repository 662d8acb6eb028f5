#include "app_xml_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace ferrowind {
namespace {

constexpr std::string_view kEol = "\r\n";

void AppendEscapedText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

void AppendEscapedAttributeValue(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscapedAttributeValue(out, value);
    out += '"';
}

// Closes a start tag whose attributes are written: `<name .../>` without text, else
// `<name ...>text</name>`; then the line end.
void CloseElementLine(std::string& out, std::string_view name, std::string_view text) {
    if (text.empty()) {
        out += "/>";
    } else {
        out += '>';
        AppendEscapedText(out, text);
        out += "</";
        out += name;
        out += '>';
    }
    out += kEol;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lowerB[i]) return false;
    }
    return true;
}

// The whole title against "sys" and "user", ASCII letters folded: "system" and "sys2" get none.
std::string_view UpdateMode(std::string_view fileTitle) {
    if (EqualsAsciiNoCase(fileTitle, "sys")) return "always";
    if (EqualsAsciiNoCase(fileTitle, "user")) return "never";
    return {};
}

// The process's umask without changing it: umask(2) can only be read by setting it, which
// would race with files created on other threads meanwhile.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;  // no /proc: the usual default
}

std::string ErrorMessage(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::generic_category().message(error);
}

bool WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // no progress and no error: report it rather than spin
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string AppXmlText(const ManifestFields& fields, const std::string& baseUrl,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup) {
    // A generous estimate of the final size, so the text is built without reallocating in the
    // common case; escaping may still grow it, which stays amortised linear.
    std::size_t estimate = 256 + fields.strProgramName.size() + fields.strMinVer.size() +
                           fields.strMaxVer.size() + baseUrl.size();
    for (const CLocalFileInfo& file : inventory) {
        estimate += 96 + file.m_strFileTitle.size() + 2 * file.m_strLastWriteTime.size();
    }
    for (const CRunExeInfo& app : startup) {
        estimate += 32 + app.m_strExe.size() + app.m_strWait.size();
    }

    std::string out;
    out.reserve(estimate);
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += kEol;
    out += "<Tidewater>";
    out += kEol;

    out += "<versioninfo";
    AppendAttribute(out, "minver", fields.strMinVer);
    AppendAttribute(out, "maxver", fields.strMaxVer);
    CloseElementLine(out, "versioninfo", fields.strProgramName);

    out += "<download_server>";
    out += kEol;
    out += "<url";
    CloseElementLine(out, "url", baseUrl);
    out += "</download_server>";
    out += kEol;

    if (inventory.empty()) {
        out += "<download_files/>";
        out += kEol;
    } else {
        out += "<download_files>";
        out += kEol;
        for (const CLocalFileInfo& file : inventory) {
            out += "<zipfile";
            AppendAttribute(out, "createtime", file.m_strLastWriteTime);
            AppendAttribute(out, "lastupdatetime", file.m_strLastWriteTime);
            const std::string_view mode = UpdateMode(file.m_strFileTitle);
            if (!mode.empty()) AppendAttribute(out, "updatemode", mode);
            out += '>';
            AppendEscapedText(out, file.m_strFileTitle);
            out += ".zip</zipfile>";  // the text is never empty: it ends in ".zip"
            out += kEol;
        }
        out += "</download_files>";
        out += kEol;
    }

    if (startup.empty()) {
        out += "<startup/>";
        out += kEol;
    } else {
        out += "<startup>";
        out += kEol;
        for (const CRunExeInfo& app : startup) {
            out += "<app";
            AppendAttribute(out, "wait", app.m_strWait);
            CloseElementLine(out, "app", app.m_strExe);
        }
        out += "</startup>";
        out += kEol;
    }

    out += "</Tidewater>";
    out += kEol;
    return out;
}

SaveResult SaveFileAtomically(const std::string& path, std::string_view text) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";

    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return {false, ErrorMessage("Cannot create a temporary file to write", path, errno)};
    }
    auto fail = [&](const char* what, int error) {
        // Best effort: the failure being reported matters more than one from cleaning up.
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return SaveResult{false, ErrorMessage(what, path, error)};
    };

    // mkstemp creates the file 0600; a manifest is for everybody to read, like any new file.
    if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) return fail("Cannot set the permissions of", errno);
    if (!WriteAll(fd, text)) return fail("Cannot write", errno);
    // On the disk before the rename, so a crash leaves the old file or the whole new one, never
    // an empty file under the final name. A file that cannot be synced (EINVAL) is written anyway.
    if (::fsync(fd) != 0 && errno != EINVAL) return fail("Cannot write", errno);
    const int closed = ::close(fd);
    fd = -1;  // released even when close fails, on Linux
    // EINTR from close loses nothing on a local file; anything else may have lost data.
    if (closed != 0 && errno != EINTR) return fail("Cannot write", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("Cannot replace", errno);
    return {};
}

SaveResult WriteAppXml(const std::string& directory, const std::string& baseUrl,
                       const ManifestFields& fields,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup) {
    return SaveFileAtomically(directory + "/app.xml",
                              AppXmlText(fields, baseUrl, inventory, startup));
}

}  // namespace ferrowind
