// The About box: product name and version, and the maker's notice.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QString>

namespace corvane {

class AboutDialog : public QDialog {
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

    QString productName;
    QString noticeText;
    std::int32_t fontHeight;
    std::uint8_t major;
    std::uint8_t minor;
    QFont font;
    QLabel versionLabel;
    QLabel noticeLabel;
};

}  // namespace corvane
