#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace ferrowind {

// The key under which the folder chosen last is kept.
inline constexpr const char* kRememberedToolDirKey = "toolDirectory";

// The tool directory of this start: `arguments`' first after the program's name; else, by
// ChooseToolDirectory, the executable's or the current folder holding app.xml or
// ferrowind.ini, or the folder chosen last (in `settings`); else the one `chooser` gives,
// which is remembered in `settings` for the next start. None when the chooser is cancelled.
std::optional<std::string> StartupToolDirectory(const QStringList& arguments, QSettings& settings,
                                                const std::function<QString()>& chooser);

}  // namespace ferrowind
