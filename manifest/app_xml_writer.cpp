/*
 * Builds the text of app.xml in memory and saves it so that the old file stays in place until the
 * new one is complete. The text grows by appending to one string, with values escaped as they go
 * in and element names written as given. Saving goes through a temporary file that is written,
 * synced and closed before it replaces the target. A failure in any of those steps removes the
 * temporary file and is returned with its step and the system's error text.
 */
#include "app_xml_writer.h"

#include <string>

#include "file.h"

namespace ferrowind {
namespace {

constexpr std::string_view kEol = "\r\n";

// Each input character is looked at once, so the "&" of an entity just written is not escaped
// again. Quotes may stand as they are in element text.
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

// Values are written between double quotes, so a bare one inside would end the attribute early.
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

// Brings its own leading space, so callers write the element name without a trailing one.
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
    // The caller must have written the start of the tag and its attributes, but no closing
    // bracket.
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

// Only the first argument is folded; the second must already be lower case. The size check comes
// first because the loop indexes both by the same position.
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
    // Empty tells the caller to leave the attribute out.
    return {};
}

std::string ErrorMessage(const std::string& what, const std::string& path,
                         const platform::SysError& error) {
    return what + " " + path + ": " + error.message;
}

}  // namespace

std::string AppXmlText(const ManifestFields& fields, const std::string& baseUrl,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup) {
    // A generous estimate of the final size, so the text is built without reallocating in the
    // common case; escaping may still grow it, which stays amortised linear.
    std::size_t estimate = 256 + fields.strProgramName.size() + fields.strMinVer.size() +
                           fields.strMaxVer.size() + baseUrl.size();
    // The time string counts twice because it is written into two attributes: title "sys" with a
    // 19-character time adds 96 + 3 + 38 = 137.
    for (const CLocalFileInfo& file : inventory) {
        estimate += 96 + file.m_strFileTitle.size() + 2 * file.m_strLastWriteTime.size();
    }
    for (const CRunExeInfo& app : startup) {
        estimate += 32 + app.m_strExe.size() + app.m_strWait.size();
    }

    std::string out;
    out.reserve(estimate);
    // The three leading bytes are the UTF-8 byte-order mark, which LoadAppXml checks before it
    // looks at the declared encoding.
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += kEol;
    out += "<Tidewater>";
    out += kEol;

    // The order of the sections matters: LoadAppXml starts each search after the section it found
    // last, so swapping two of them would make it miss one.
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
            // Both attributes carry the last write time; of the two, LoadAppXml reads back only
            // createtime.
            AppendAttribute(out, "createtime", file.m_strLastWriteTime);
            AppendAttribute(out, "lastupdatetime", file.m_strLastWriteTime);
            const std::string_view mode = UpdateMode(file.m_strFileTitle);
            if (!mode.empty()) AppendAttribute(out, "updatemode", mode);
            out += '>';
            // The title has lost only its last extension, so "data.tar.gz" is listed as
            // "data.tar.zip".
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
    platform::SysError error;
    // Beside the target, because a rename can replace a file atomically only within one file
    // system.
    auto file = platform::File::CreateTemporaryBeside(path, &error);
    // No temporary file exists yet, so this returns directly instead of going through the clean-up
    // below.
    if (!file)
        return {false, ErrorMessage("Cannot create a temporary file to write", path, error), SaveStep::CreateTemporary,
                path, error.message};
    // The name is still needed once the file is closed, for the replace and for the clean-up.
    const std::string temporary = file->Path();
    // Captures the error by reference, so it reports whichever step failed last. Close and
    // RemoveFile get no error argument here, which keeps that message intact. The file may already
    // be closed, as it is when the replace fails.
    auto fail = [&](SaveStep step) {
        // Best effort: the failure being reported matters more than one from cleaning up.
        if (file->IsOpen()) file->Close();
        platform::RemoveFile(temporary);
        const char* what = step == SaveStep::Replace ? "Cannot replace" : "Cannot write";
        return SaveResult{false, ErrorMessage(what, path, error), step, path, error.message};
    };

    if (!file->Write(text.data(), text.size(), &error)) return fail(SaveStep::Write);
    // On the disk before the replace, so a crash leaves the old file or the whole new one,
    // never an empty file under the final name.
    if (!file->Sync(&error)) return fail(SaveStep::Write);
    // Checked like a write, since some file systems report a failed write only on close.
    if (!file->Close(&error)) return fail(SaveStep::Write);
    if (!platform::AtomicReplace(temporary, path, &error)) return fail(SaveStep::Replace);
    // A default result means success: ok is true and the step is None.
    return {};
}

SaveResult WriteAppXml(const std::string& directory, const std::string& baseUrl,
                       const ManifestFields& fields,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup) {
    // The whole text is built before the temporary file is created, so running out of memory while
    // building it leaves the directory untouched.
    return SaveFileAtomically(directory + "/app.xml",
                              AppXmlText(fields, baseUrl, inventory, startup));
}

}  // namespace ferrowind
