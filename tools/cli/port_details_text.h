// The ports present with their details, as `corvane ports -v` and
// `corvane ports --json` print them.
#pragma once

#include <string>
#include <vector>

#include "serial/device_enumerator.h"

namespace corvane::cli {

// A block per port: the display name, then indented "COM number:",
// "Device:", and for a USB adapter "USB vendor:product:", "Serial number:"
// and "By id:" lines (the last two when known). Bytes outside printable
// ASCII as \xNN.
std::string PortDetailsLines(const std::vector<PortDetails>& ports);

// One JSON array on one line: an object per port with displayName,
// comNumber, devicePath and usb (null, or an object with vendorId,
// productId, serialNumber and byId, the last two null when unknown).
std::string PortDetailsJson(const std::vector<PortDetails>& ports);

} // namespace corvane::cli
