#include "app/about_dialog.h"

#include <QAbstractButton>

#include "app/dialog_resources.h"
#include "app/dialog_template.h"

namespace corvane {

AboutDialog::AboutDialog(const QString& productName, std::uint8_t major, std::uint8_t minor,
                         const QString& noticeText, std::int32_t fontHeight, QWidget* parent)
    : QDialog(parent),
      productName(productName),
      noticeText(noticeText),
      fontHeight(fontHeight),
      major(major),
      minor(minor)
{
    DoDataExchange();
    OnInitDialog();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::DoDataExchange()
{
    versionLabel.setObjectName("versionLabel");
    noticeLabel.setObjectName("noticeLabel");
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
    if (auto* ok = qobject_cast<QAbstractButton*>(FindDialogControl(this, kIdOk))) {
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    }
}

bool AboutDialog::OnInitDialog()
{
    font = CellHeightFont("MS Shell Dlg", fontHeight);
    ApplyDialogFont(this, font);
    setWindowTitle(QString("About %1 ...").arg(productName));
    versionLabel.setText(QString::asprintf("%s Version: %u.%02u", productName.toUtf8().constData(),
                                           static_cast<unsigned>(major), static_cast<unsigned>(minor)));
    noticeLabel.setText(noticeText);
    return true;
}

}  // namespace corvane
