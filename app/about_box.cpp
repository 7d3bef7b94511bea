/*
 * Composes the About box's texts from data fixed at construction and writes them through a
 * DialogFace, so the Qt and Win32 dialogs show the same words.
 */
#include "app/about_box.h"

#include <cstdio>
#include <utility>

#include "app/dialog_templates.h"

namespace corvane {

AboutBox::AboutBox(
    std::string productName, std::uint8_t major, std::uint8_t minor, std::string noticeText, std::int32_t fontHeight)
    : productName(std::move(productName)), noticeText(std::move(noticeText)), fontHeight(fontHeight), major(major),
      minor(minor)
{
}

std::string AboutBox::CaptionText() const
{
    return "About " + productName + " ...";
}

std::string AboutBox::VersionText() const
{
    char version[16];
    // The minor number is padded to two digits: 2 and 5 give "2.05". The longest result,
    // "255.255", fits the buffer.
    std::snprintf(version, sizeof version, "%u.%02u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return productName + " Version: " + version;
}

bool AboutBox::OnInitDialog(DialogFace& face) const
{
    face.SetCaption(CaptionText());
    face.SetItemText(kIdAboutVersion, VersionText());
    face.SetItemText(kIdAboutNotice, noticeText);
    return true;
}

} // namespace corvane
