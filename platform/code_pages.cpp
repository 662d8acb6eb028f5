#include "code_pages.h"

namespace ferrowind::platform {

// A build whose own default is no such code page would write names the updater misreads.
static_assert(FindEntryCodePage(FERROWIND_ENTRY_CODEPAGE).has_value(),
              "FERROWIND_ENTRY_CODEPAGE must name a code page of kEntryCodePages");

std::vector<std::string_view> EntryCodePageNames()
{
    std::vector<std::string_view> names;
    for (const EntryCodePage& page : kEntryCodePages)
        names.push_back(page.name);
    return names;
}

}  // namespace ferrowind::platform
