#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "file.h"
#include "line_ends.h"
#include "release_manifest.h"
#include "sys.h"

// The legacy code page; the build sets it.
#ifndef FERROWIND_ENTRY_CODEPAGE
#define FERROWIND_ENTRY_CODEPAGE "CP936"
#endif

namespace ferrowind {
namespace {

// U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The declaration is looked for this far into the file.
constexpr std::size_t kDeclarationWindow = 1024;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// XML's EncName, [A-Za-z][A-Za-z0-9._-]*: only such a name is handed to the system's
// decoder, which may give "/" and "//" suffixes meanings of its own.
bool IsEncodingName(std::string_view name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || !letter(name.front())) return false;
    for (const char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

// The `encoding` pseudo-attribute of an XML declaration in the first 1024 bytes; empty when
// there is none. The bytes are taken as UTF-8, which for the ASCII of a declaration is the bytes.
std::string DeclaredEncoding(std::string_view bytes) {
    const std::string_view window = bytes.substr(0, kDeclarationWindow);
    std::size_t start = 0;
    for (;;) {
        start = window.find("<?xml", start);
        if (start == std::string_view::npos) return {};
        // "<?xml-stylesheet" and the like are other processing instructions.
        if (start + 5 < window.size() && IsXmlSpace(window[start + 5])) break;
        start += 5;
    }
    const std::size_t end = window.find("?>", start);
    const std::string_view decl =
        window.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t at = 5;
    while ((at = decl.find("encoding", at)) != std::string_view::npos) {
        const bool spaceBefore = IsXmlSpace(decl[at - 1]);
        at += 8;
        if (!spaceBefore) continue;
        std::size_t p = at;
        while (p < decl.size() && IsXmlSpace(decl[p])) ++p;
        if (p >= decl.size() || decl[p] != '=') continue;
        ++p;
        while (p < decl.size() && IsXmlSpace(decl[p])) ++p;
        if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) continue;
        const std::size_t close = decl.find(decl[p], p + 1);
        if (close == std::string_view::npos) return {};
        const std::string_view name = decl.substr(p + 1, close - p - 1);
        return IsEncodingName(name) ? std::string(name) : std::string();
    }
    return {};
}

// An encoding name in upper case without "-" and "_", for comparing names spelt freely.
std::string FoldedEncodingName(const std::string& name) {
    std::string folded;
    for (const char c : name) {
        if (c != '-' && c != '_') folded += AsciiUpper(c);
    }
    return folded;
}

// A declaration that could be read byte by byte cannot belong to a file in a 16- or 32-bit
// encoding; such a name is a mislabel and is passed over like an unknown one.
bool IsWideEncodingName(const std::string& folded) {
    return StartsWith(folded, "UTF16") || StartsWith(folded, "UTF32") ||
           StartsWith(folded, "UCS2") || StartsWith(folded, "UCS4") || folded == "UNICODE";
}

// The length of the well-formed UTF-8 character at `p`, or 0 when there is none; then
// `invalid` is the length of the maximal subpart of a character found there (at least 1),
// which one U+FFFD replaces, as the WHATWG and Unicode recommend.
std::size_t Utf8CharLength(const unsigned char* p, const unsigned char* end, std::size_t& invalid) {
    const unsigned char c = *p;
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        invalid = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < length && p + k < end; ++k) {
        const unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
        if (p[k] < lower || p[k] > upper) break;
    }
    if (k == length) return length;
    invalid = k;
    return 0;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    std::size_t invalid = 0;
    while (p < end) {
        const std::size_t length = Utf8CharLength(p, end, invalid);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// UTF-8 with each ill-formed part replaced by U+FFFD. Done here rather than by the system's
// decoder: iconv's UTF-8 decoder lets code points beyond U+10FFFF through.
std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const auto* p = begin;
    const auto* run = begin;  // start of the well-formed bytes not yet copied
    std::size_t invalid = 0;
    while (p < end) {
        const std::size_t length = Utf8CharLength(p, end, invalid);
        if (length > 0) {
            p += length;
            continue;
        }
        out.append(bytes.substr(static_cast<std::size_t>(run - begin), static_cast<std::size_t>(p - run)));
        out += kReplacement;
        p += invalid;
        run = p;
    }
    out.append(bytes.substr(static_cast<std::size_t>(run - begin)));
    return out;
}

// `bytes` converted from `fromCode` to UTF-8. An invalid sequence becomes U+FFFD and the
// conversion goes on after one code unit; an incomplete sequence at the end becomes one
// U+FFFD. Nothing when the system does not know the name.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& fromCode) {
    auto text = platform::CodePageToUtf8(bytes, fromCode);
    if (!text) return std::nullopt;
    return SanitizeUtf8(*text);  // some decoders let code points beyond Unicode through
}

// The file as UTF-8. What decides, in this order: a byte-order mark, the declared encoding,
// a first byte "<" or valid UTF-8 (UTF-8), else the legacy code page.
std::string DecodeToUtf8(std::string_view bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) {
        return SanitizeUtf8(bytes.substr(3));
    }
    if (StartsWith(bytes, "\xFF\xFE")) {
        return ConvertToUtf8(bytes.substr(2), "UTF-16LE").value_or(std::string());
    }
    if (StartsWith(bytes, "\xFE\xFF")) {
        return ConvertToUtf8(bytes.substr(2), "UTF-16BE").value_or(std::string());
    }
    const std::string declared = DeclaredEncoding(bytes);
    const std::string folded = FoldedEncodingName(declared);
    if (folded == "UTF8") return SanitizeUtf8(bytes);
    if (!declared.empty() && !IsWideEncodingName(folded)) {
        if (auto text = ConvertToUtf8(bytes, declared)) return *std::move(text);
    }
    if ((!bytes.empty() && bytes.front() == '<') || IsValidUtf8(bytes)) {
        return SanitizeUtf8(bytes);
    }
    if (auto text = ConvertToUtf8(bytes, FERROWIND_ENTRY_CODEPAGE)) return *std::move(text);
    return SanitizeUtf8(bytes);  // a build with a code page the system lacks
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character reference "&#DDD;" or "&#xHHH;" at the start of `text` appended to `out`; its
// length, or 0 when there is none. A reference to NUL, a surrogate or beyond U+10FFFF names no
// character text can hold and becomes U+FFFD, like an undecodable byte.
std::size_t AppendCharacterReference(std::string_view text, std::string& out) {
    const bool hex = text.substr(0, 3) == "&#x";
    const int base = hex ? 16 : 10;
    std::size_t at = hex ? 3 : 2;
    std::uint32_t codePoint = 0;
    const std::size_t firstDigit = at;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0) break;
        // Saturates: any longer number is out of range all the same.
        if (codePoint <= 0x10FFFF) codePoint = codePoint * static_cast<std::uint32_t>(base) +
                                               static_cast<std::uint32_t>(digit);
    }
    if (at == firstDigit || at >= text.size() || text[at] != ';') return 0;
    if (codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        out += kReplacement;
    } else {
        AppendUtf8(out, codePoint);
    }
    return at + 1;
}

// `raw` with the five predefined entities and the character references resolved; an "&" that
// starts neither stays as written.
std::string ResolveReferences(std::string_view raw) {
    struct Entity {
        std::string_view reference;
        char character;
    };
    static constexpr Entity kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(raw.size());
    while (!raw.empty()) {
        const std::size_t amp = raw.find('&');
        out.append(raw.substr(0, amp));
        if (amp == std::string_view::npos) break;
        raw.remove_prefix(amp);
        std::size_t length = 0;
        if (raw.substr(0, 2) == "&#") {
            length = AppendCharacterReference(raw, out);
        } else {
            for (const Entity& entity : kEntities) {
                if (raw.substr(0, entity.reference.size()) == entity.reference) {
                    out += entity.character;
                    length = entity.reference.size();
                    break;
                }
            }
        }
        if (length == 0) {
            out += '&';
            length = 1;
        }
        raw.remove_prefix(length);
    }
    return out;
}

// The element's text: its own PCDATA and CDATA children joined in order. Child elements,
// comments and processing instructions add nothing, and a short-form element gives "".
std::string Text(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            text += ResolveReferences(child.value());
        } else if (child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

std::string Attribute(pugi::xml_node element, const char* name) {
    return ResolveReferences(element.attribute(name).value());
}

// The next element named `name` among `parent`'s children after `after` (from the first child
// when `after` is empty); an empty node when there is none. Names match byte for byte.
pugi::xml_node FindNext(pugi::xml_node parent, pugi::xml_node after, const char* name) {
    pugi::xml_node node = after ? after.next_sibling() : parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0) return node;
    }
    return {};
}

CReleaseManifest ReadManifest(const std::string& path) {
    CReleaseManifest manifest;
    const std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes) return manifest;
    const std::string text = NormalizeLineEnds(DecodeToUtf8(*bytes));

    // The buffer is UTF-8 now whatever the declaration says; naming the encoding makes pugixml
    // ignore the declared one. Whitespace-only text is kept, as text is never trimmed; attribute
    // whitespace is normalised as XML 1.0 requires of every reader. Line ends and references are
    // left to this file: pugixml writes a reference to a surrogate or beyond U+10FFFF as
    // ill-formed UTF-8, lets "&#0;" cut a value short, and leaves a value half rewritten when
    // the document ends inside it. Without them it changes no value's length, so every value
    // it gives, even after an error, is the document's own text.
    constexpr unsigned kParseOptions =
        (pugi::parse_default & ~pugi::parse_escapes & ~pugi::parse_eol) | pugi::parse_ws_pcdata;
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    // The outcome is not examined: after an error the document holds the tree parsed so far.

    pugi::xml_node root = document.first_child();
    while (root && root.type() != pugi::node_element) root = root.next_sibling();
    if (!root) return manifest;

    pugi::xml_node position;  // the section found last; searches start just after it
    if (pugi::xml_node node = FindNext(root, position, "versioninfo")) {
        position = node;
        manifest.m_strProgramName = Text(node);
        manifest.m_strMinVer = Attribute(node, "minver");
        manifest.m_strMaxVer = Attribute(node, "maxver");
    }
    if (pugi::xml_node node = FindNext(root, position, "download_server")) {
        position = node;
        for (pugi::xml_node url = FindNext(node, {}, "url"); url; url = FindNext(node, url, "url")) {
            manifest.m_arrUrl.push_back(Text(url));
        }
    }
    if (pugi::xml_node node = FindNext(root, position, "download_files")) {
        position = node;
        for (pugi::xml_node zip = FindNext(node, {}, "zipfile"); zip;
             zip = FindNext(node, zip, "zipfile")) {
            manifest.m_arrZipFile.push_back(CZipFileInfo{
                Text(zip), Attribute(zip, "createtime"), Attribute(zip, "hash"),
                Attribute(zip, "updatemode")});
        }
    }
    if (pugi::xml_node node = FindNext(root, position, "startup")) {
        for (pugi::xml_node app = FindNext(node, {}, "app"); app; app = FindNext(node, app, "app")) {
            manifest.m_arrRunExe.push_back(CRunExeInfo{Text(app), Attribute(app, "wait")});
        }
    }
    return manifest;
}

}  // namespace

std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return out;
}

CReleaseManifest LoadAppXml(const std::string& path) {
    // A file too large for memory is one that cannot be read: the caller is promised no failure.
    try {
        return ReadManifest(path);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace ferrowind
