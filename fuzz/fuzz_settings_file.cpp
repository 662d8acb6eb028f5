// The ferrowind.ini reader on arbitrary bytes: every value is well-formed UTF-8, of one line,
// trimmed and not empty; a compression names a mode or is refused; a file refused sets
// nothing; setting the address in any file the reader takes changes that key alone, whichever
// encoding the file is saved back in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings.h"
#include "text_decoding.h"

namespace ferrowind::fuzz {
namespace {

void CheckValue(const std::optional<std::string>& value) {
    if (!value) return;
    FUZZ_CHECK(!value->empty() && IsValidUtf8(*value));
    FUZZ_CHECK(value->find_first_of("\r\n") == std::string::npos);
    for (const char edge : {value->front(), value->back()}) FUZZ_CHECK(edge != ' ' && edge != '\t');
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrowind;
    using namespace ferrowind::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SettingsText settings = ParseSettings(bytes);
    for (const auto* value : {&settings.urls.downloadAddress, &settings.urls.testUrl, &settings.urls.productUrl})
        CheckValue(*value);
    // A key set stands on a line of the file; CR alone ends one as LF does.
    for (const auto& [value, line] : {std::pair{&settings.urls.downloadAddress, settings.lines.downloadAddress},
                                     std::pair{&settings.urls.testUrl, settings.lines.testUrl},
                                     std::pair{&settings.urls.productUrl, settings.lines.productUrl}})
        FUZZ_CHECK(value->has_value() == (line != 0) && line <= size + 1);
    // A compression value names a mode, or is refused with its line.
    FUZZ_CHECK(!(settings.compression && settings.nBadCompression != 0));
    FUZZ_CHECK(settings.nBadCompression <= size + 1);
    if (settings.nBadLine != 0 || settings.nBadSetting != 0 || settings.nDuplicateLine != 0) {
        FUZZ_CHECK(!settings.urls.downloadAddress && !settings.urls.testUrl && !settings.urls.productUrl);
        FUZZ_CHECK(!settings.compression);
        FUZZ_CHECK(settings.nBadLine <= size + 1 && settings.nBadSetting <= size + 1);
        FUZZ_CHECK(settings.nEarlierLine < settings.nDuplicateLine || settings.nDuplicateLine == 0);
        return 0;
    }

    const TextFile file = DecodeTextFile(bytes);
    const std::string address = "http://x.example/\xE6\x96\xB0/";
    const std::string saved = WithDownloadAddress(file.utf8, address);
    for (const TextEncoding encoding :
         {TextEncoding::Utf8, TextEncoding::Utf8Mark, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const std::string encoded = EncodeTextFile(saved, encoding);
        FUZZ_CHECK(DecodeTextFile(encoded).utf8 == saved);
        const SettingsText again = ParseSettings(encoded);
        FUZZ_CHECK(again.nBadLine == 0 && again.nBadSetting == 0 && again.nDuplicateLine == 0);
        FUZZ_CHECK(again.urls.downloadAddress == address);
        FUZZ_CHECK(again.urls.testUrl == settings.urls.testUrl && again.urls.productUrl == settings.urls.productUrl);
        // The line a bad value stands on may move: the address's line can come before it.
        FUZZ_CHECK(again.compression == settings.compression && again.strBadCompression == settings.strBadCompression);
    }
    return 0;
}
