// The application's resources: dialog templates 100 (About box) and 102
// (main window), the string table, the icon group and the picture.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "app/dialog_template.h"

namespace corvane {

// Resource identifiers.
enum : int {
    kAboutTemplateId = 100,
    kAboutMenuStringId = 101,
    kMainTemplateId = 102,
    kApplicationIconId = 131,
    kReaderPictureId = 149,
};

// Control identifiers of the two templates.
enum : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdPause = 3,
    kIdClear = 4,
    kIdProgramReader = 10,
    kIdSetParameters = 11,
    kIdGetParameters = 12,
    kIdSetDefaults = 13,
    kIdFirmwareVersion = 1000,
    kIdFirmwareCrc = 1003,
    kIdPortList = 1004,
    kIdBaudRateList = 1005,
    kIdConnected = 1006,
    kIdModeList = 1007,
    kIdPulseWidthEdit = 1011,
    kIdPulsePeriodEdit = 1012,
    kIdRadioPowerEdit = 1013,
    kIdTimedIntervalEdit = 1015,
    kIdBufferPeriodEdit = 1016,
    kIdRfModuleVersion = 1027,
    kIdRadioPowerSpin = 1059,
    kIdPulseWidthSpin = 1060,
    kIdPulsePeriodSpin = 1061,
    kIdPicture = 1063,
    kIdLog = 1064,
    kIdTimedIntervalSpin = 1065,
    kIdBufferPeriodSpin = 1066,
    kIdAboutNotice = 1074,
    kIdAboutVersion = 1075,
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

// A string of the string table; empty when there is none with that id.
QString LoadResourceString(int id);

// The icon group as an icon of several sizes; a null icon for an unknown id.
QIcon ResourceIcon(int id);
// A picture drawn as large as fits in the given size, keeping its shape.
QPixmap ResourceBitmap(int id, QSize fit);

}  // namespace corvane
