#pragma once

#include <string>

#include "text_decoding.h"

// How the dialog texts quote names and add reasons; used only inside dialog_texts/.

namespace ferrowind::dialog_quoting {

// A name or path as the dialogs quote it; bytes that cannot be shown are escaped.
inline std::string Quoted(const std::string& text)
{
    return "“" + PrintableText(text) + "”";
}

// `reason` after a full-width colon; nothing when there is none.
inline std::string Because(const std::string& reason)
{
    return reason.empty() ? std::string() : "：" + PrintableText(reason);
}

}  // namespace ferrowind::dialog_quoting
