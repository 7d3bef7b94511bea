// The window menu's site-work items, beside About: their commands and texts.
// The Win32 face appends them to the system menu after About (a system
// command keeps its low four bits clear); the Qt face lists them in the
// background's context menu. Both hand the command to OnSysCommand.
#pragma once

namespace corvane {

inline constexpr unsigned kFindReaderCommand = 0x0020;
inline constexpr unsigned kSaveSettingsCommand = 0x0030;
inline constexpr unsigned kLoadSettingsCommand = 0x0040;
inline constexpr unsigned kSaveLogCommand = 0x0050;

struct WindowMenuItem {
    unsigned command;
    const char* text; // UTF-8, '&' before the access key
};

inline constexpr WindowMenuItem kSiteMenuItems[] = {
    {kFindReaderCommand, "&Find Reader\u2026"},
    {kSaveSettingsCommand, "&Save Settings\u2026"},
    {kLoadSettingsCommand, "&Load Settings\u2026"},
    {kSaveLogCommand, "Save Lo&g\u2026"},
};

// Whether a system command (its low four bits ignored) is one of the items.
constexpr bool IsSiteMenuCommand(unsigned command)
{
    for (const WindowMenuItem& item : kSiteMenuItems) {
        if (item.command == (command & 0xFFF0)) {
            return true;
        }
    }
    return false;
}

} // namespace corvane
