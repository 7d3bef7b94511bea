// Site profile files: any bytes are refused with a reason or give settings
// the reader can take, and a profile is read the same way twice.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/cli/site_profile.h"

using namespace corvane;
using corvane::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    const std::string text(reinterpret_cast<const char*>(data), size);
    cli::ConfigurationRequest request;
    std::string message;
    const bool taken = cli::ParseProfile(text, request, message);
    Require(taken == message.empty(), "a profile is refused with a reason, and only then");
    Require(taken != request.IsEmpty(), "a profile taken sets something; one refused sets nothing");
    std::string problem;
    Require(!taken || cli::CheckRequest(request, problem), "every setting taken is one the reader can take");
    cli::ConfigurationRequest again;
    std::string messageAgain;
    Require(cli::ParseProfile(text, again, messageAgain) == taken && again.parameters == request.parameters
            && again.serialMode == request.serialMode && again.baudRate == request.baudRate && messageAgain == message,
        "a profile reads the same every time");
    return 0;
}
