// Output goes through the platform so that file names in any script print right on a
// Windows console too; each command gathers its lines and writes them at once, unbuffered,
// so a build log shows each line as it is made.

#include "cli_output.h"

#include "data_size.h"
#include "sys.h"
#include "text_decoding.h"

namespace ferrowind::cli {

namespace {

bool g_json = false;
bool g_quiet = false;

}  // namespace

void SetOutputModes(bool json, bool quiet)
{
    g_json = json;
    g_quiet = quiet;
}

bool JsonOutput()
{
    return g_json;
}

bool QuietOutput()
{
    return g_quiet;
}

void Print(const std::ostringstream& text)
{
    if (!g_json)
        platform::WriteText(platform::Stream::Out, text.str());
}

void PrintDetail(const std::ostringstream& text)
{
    if (!g_quiet)
        Print(text);
}

void PrintJson(const std::string& document)
{
    platform::WriteText(platform::Stream::Out, document);
}

void PrintError(const std::ostringstream& text)
{
    platform::WriteText(platform::Stream::Err, text.str());
}

std::string Shown(const std::string& text)
{
    return PrintableText(text);
}

std::string Counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string SizeText(std::uint64_t bytes)
{
    const DataSize size = InBinaryUnits(bytes);
    if (!size.unit)
        return Counted(bytes, "byte", "bytes");
    return std::to_string(size.nWhole) + "." + std::to_string(size.nTenths) + " " + size.unit;
}

}  // namespace ferrowind::cli
