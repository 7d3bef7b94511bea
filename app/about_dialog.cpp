/*
 * Shows the About box with Qt widgets. The constructor first builds the controls from the
 * template, then sets the font and has the AboutBox member fill in the texts through this dialog's
 * DialogFace side.
 */
#include "app/about_dialog.h"

#include <QAbstractButton>

#include "app/dialog_resources.h"
#include "app/dialog_template.h"

namespace corvane {

AboutDialog::AboutDialog(const QString& productName, std::uint8_t major, std::uint8_t minor, const QString& noticeText,
    std::int32_t fontHeight, QWidget* parent)
    : QDialog(parent), QtDialogFace(this, nullptr),
      box(productName.toStdString(), major, minor, noticeText.toStdString(), fontHeight)
{
    DoDataExchange();
    OnInitDialog();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::DoDataExchange()
{
    versionLabel.setObjectName("versionLabel");
    noticeLabel.setObjectName("noticeLabel");
    // Offers the member labels for the two text ids, so VersionLabel and NoticeLabel refer to
    // these same widgets.
    CreateDialogControls(this, AboutDialogTemplate(), [this](int id) -> QWidget* {
        switch (id) {
        case kIdAboutVersion:
            return &versionLabel;
        case kIdAboutNotice:
            return &noticeLabel;
        default:
            return nullptr;
        }
    });
    // The cast yields null for a missing control or one that is not a button, and the connection
    // is then skipped.
    if (auto* ok = qobject_cast<QAbstractButton*>(FindDialogControl(this, kIdOk))) {
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    }
}

bool AboutDialog::OnInitDialog()
{
    font = CellHeightFont("MS Shell Dlg", box.FontHeight());
    ApplyDialogFont(this, font);
    return box.OnInitDialog(*this);
}

} // namespace corvane
