// The About box's behaviour, whatever draws it: its caption, the version line
// and the maker's notice, filled in when it opens.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialog_face.h"

namespace corvane {

class AboutBox {
public:
    AboutBox(std::string productName, std::uint8_t major, std::uint8_t minor, std::string noticeText,
        std::int32_t fontHeight);

    // "About <product> ..."
    std::string CaptionText() const;
    // "<product> Version: <major>.<minor, two digits>"
    std::string VersionText() const;
    const std::string& NoticeText() const { return noticeText; }
    std::int32_t FontHeight() const { return fontHeight; }

    // Fills the box's caption and texts.
    bool OnInitDialog(DialogFace& face) const;

private:
    std::string productName;
    std::string noticeText;
    std::int32_t fontHeight;
    std::uint8_t major;
    std::uint8_t minor;
};

} // namespace corvane
