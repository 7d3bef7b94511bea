// A bootloader client on a real pseudo-terminal, with a scripted bootloader
// on the far end and the trace captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "flasher/stm32_flasher.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tests/common/trace_capture.h"
#include "tests/flasher/scripted_bootloader.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane::testing {

// A fresh XDG_RUNTIME_DIR so the port map never touches a real user's ports.
class TemporaryRuntimeDirectory {
public:
    TemporaryRuntimeDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-flasher-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        }
    }
    ~TemporaryRuntimeDirectory()
    {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    TemporaryRuntimeDirectory(const TemporaryRuntimeDirectory&) = delete;
    TemporaryRuntimeDirectory& operator=(const TemporaryRuntimeDirectory&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

class BootloaderTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kComNumber = 201;
    static constexpr const char* kPortName = "Bootloader Test Port (COM201)";

    void SetUp() override
    {
        ASSERT_FALSE(runtime.Path().empty());
        ASSERT_TRUE(pty.Open());
        ASSERT_TRUE(RegisterPort(kComNumber, pty.SlavePath(), kPortName));
        std::uint32_t error = 0;
        ASSERT_TRUE(port.Open("BootloaderTest", kPortName, 57600, 8, kOneStopBit, kParityEven, false, error))
            << "errno " << error;
    }

    void TearDown() override
    {
        peer.Finish(0);
        port.Close();
    }

    // Connects to a scripted chip and forgets the exchange.
    void ConnectAs(std::uint16_t productId, const Bytes& getReply = StandardGetReply())
    {
        peer.Start(ConnectScript(productId, getReply));
        const Stm32Device* device = nullptr;
        Stm32BootloaderStatus status;
        ASSERT_TRUE(flasher.Connect(device, status));
        peer.Finish(0);
        ASSERT_EQ(peer.ReceivedHex(), peer.ExpectedHex());
        trace.Clear();
    }

    // Ends the exchange and checks the host sent exactly what the script expected.
    void ExpectScriptSent()
    {
        peer.Finish();
        EXPECT_EQ(peer.ReceivedHex(), peer.ExpectedHex());
    }

    std::size_t CountTraces(const std::string& text) const
    {
        std::size_t count = 0;
        for (const std::string& unit : trace.Units()) {
            count += unit.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    TemporaryRuntimeDirectory runtime;
    PseudoTerminal pty;
    SerialPort port;
    Stm32Flasher flasher{&port};
    ScriptedBootloader peer{pty};
    TraceCapture trace;
};

}  // namespace corvane::testing
