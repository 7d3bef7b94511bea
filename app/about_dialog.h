// The About box's Qt face: template 100 built into widgets, filled in by
// the toolkit-free AboutBox.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QString>

#include "app/about_box.h"
#include "app/qt_dialog_face.h"

namespace corvane {

class AboutDialog : public QDialog, public QtDialogFace {
    Q_OBJECT

public:
    AboutDialog(const QString& productName, std::uint8_t major, std::uint8_t minor, const QString& noticeText,
        std::int32_t fontHeight, QWidget* parent = nullptr);
    ~AboutDialog() override;

    const QLabel& VersionLabel() const { return versionLabel; }
    const QLabel& NoticeLabel() const { return noticeLabel; }

private:
    void DoDataExchange();
    bool OnInitDialog();

    AboutBox box;
    QFont font;
    QLabel versionLabel;
    QLabel noticeLabel;
};

} // namespace corvane
