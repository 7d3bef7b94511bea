/*
 * Renders one list of ports in two ways, as indented text for people and as a single line of JSON
 * for programs. Both take the ports in the order given and add adapter details only for a USB
 * port. A serial number or by-id path that is empty is left out of the text but is null in the
 * JSON, so each adapter object keeps the same keys.
 */
#include "tools/cli/port_details_text.h"

#include "support/printable_text.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

namespace {

// Only the value is escaped, as it can come from the device: a line break in a serial number would
// otherwise start a false line.
std::string Line(const std::string& label, const std::string& value)
{
    return "    " + label + ": " + EscapeControlBytes(value) + "\n";
}

Json TextOrNull(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

} // namespace

std::string PortDetailsLines(const std::vector<PortDetails>& ports)
{
    std::string text;
    for (const PortDetails& details : ports) {
        text += EscapeControlBytes(details.port.displayName) + "\n";
        text += Line("COM number", std::to_string(details.port.comNumber));
        text += Line("Device", details.port.devicePath);
        if (const auto& usb = details.usb) {
            text += Line("USB vendor:product", usb->vendorId + ":" + usb->productId);
            if (!usb->serialNumber.empty()) {
                text += Line("Serial number", usb->serialNumber);
            }
            if (!usb->byIdPath.empty()) {
                text += Line("By id", usb->byIdPath);
            }
        }
    }
    return text;
}

std::string PortDetailsJson(const std::vector<PortDetails>& ports)
{
    Json array = Json::array();
    for (const PortDetails& details : ports) {
        Json port;
        port["displayName"] = details.port.displayName;
        port["comNumber"] = details.port.comNumber;
        port["devicePath"] = details.port.devicePath;
        // Set first, so that a port without USB details still has the key.
        port["usb"] = nullptr;
        if (const auto& usb = details.usb) {
            Json adapter;
            adapter["vendorId"] = usb->vendorId;
            adapter["productId"] = usb->productId;
            adapter["serialNumber"] = TextOrNull(usb->serialNumber);
            adapter["byId"] = TextOrNull(usb->byIdPath);
            port["usb"] = adapter;
        }
        array.push_back(port);
    }
    return JsonLine(array);
}

} // namespace corvane::cli
