// The bytes of the STM32 system bootloader's USART protocol (ST AN3155),
// shared by the bootloader client and the simulated bootloader.
#pragma once

#include <cstdint>

namespace corvane {

// Bytes of the protocol.
inline constexpr std::uint8_t kStm32Ack = 0x79;
// FillUntilNack stops at the first of these and skips other bytes, since it shows that the
// bootloader has dropped its packet.
inline constexpr std::uint8_t kStm32Nack = 0x1F;
inline constexpr std::uint8_t kStm32Busy = 0x76;
// Resync's filler bytes must stay different from this one.
inline constexpr std::uint8_t kStm32Init = 0x7F;

// Command codes.
inline constexpr std::uint8_t kStm32CmdGet = 0x00;
inline constexpr std::uint8_t kStm32CmdGetVersion = 0x01;
// A command goes out as its code and the complement, here 0x02 0xFD. ProbeInStep expects five
// bytes back: ACK, 0x01, the id's high and low byte, ACK.
inline constexpr std::uint8_t kStm32CmdGetId = 0x02;
inline constexpr std::uint8_t kStm32CmdReadMemory = 0x11;
inline constexpr std::uint8_t kStm32CmdGo = 0x21;
inline constexpr std::uint8_t kStm32CmdWriteMemory = 0x31;
// Each NoStretch code is its plain command's code plus one, as 0x31 and 0x32 here.
inline constexpr std::uint8_t kStm32CmdWriteMemoryNoStretch = 0x32;
inline constexpr std::uint8_t kStm32CmdErase = 0x43;
inline constexpr std::uint8_t kStm32CmdExtendedErase = 0x44;
inline constexpr std::uint8_t kStm32CmdExtendedEraseNoStretch = 0x45;
inline constexpr std::uint8_t kStm32CmdWriteProtect = 0x63;
inline constexpr std::uint8_t kStm32CmdWriteProtectNoStretch = 0x64;
inline constexpr std::uint8_t kStm32CmdWriteUnprotect = 0x73;
inline constexpr std::uint8_t kStm32CmdWriteUnprotectNoStretch = 0x74;
inline constexpr std::uint8_t kStm32CmdReadoutProtect = 0x82;
inline constexpr std::uint8_t kStm32CmdReadoutProtectNoStretch = 0x83;
inline constexpr std::uint8_t kStm32CmdReadoutUnprotect = 0x92;
inline constexpr std::uint8_t kStm32CmdReadoutUnprotectNoStretch = 0x93;
inline constexpr std::uint8_t kStm32CmdCrc = 0xA1;
// Stands for a command the bootloader lacks; WrittenBlockState compares readMemory with it before
// trying to read back.
inline constexpr std::uint8_t kStm32CmdNone = 0xFF;

}  // namespace corvane
