// The dialogs' resources as data, for both faces: the resource and control
// identifiers, the dialog templates 100 (About box), 102 (main window) and
// 138 (re-program dialog), and the string table.
#pragma once

#include "app/dialog_template_data.h"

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

// Control identifiers of template 138.
enum : int {
    kIdReprogramCancel = 2,
    kIdSelectFile = 1066,
    kIdPathname = 1067,
    kIdStatus = 1069,
    kIdHexView = 1070,
    kIdDeviceDetails = 1071,
    kIdReprogramProgramReader = 1073,
    kIdProgress = 1076,
    kReprogramTemplateId = 138,
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& ReprogramDialogTemplate();

// A string of the string table (UTF-8); nullptr when there is none with that id.
const char* ResourceString(int id);

} // namespace corvane
