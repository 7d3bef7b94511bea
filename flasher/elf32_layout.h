// The 32-bit ELF file header, program header and section header as the ELF
// format (System V ABI) lays them out, with the few values the image reader looks at. The
// system's own <elf.h> is glibc's: MinGW has none, so the image reader takes
// the layout from here on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

using Elf32_Addr = std::uint32_t;
using Elf32_Half = std::uint16_t;
using Elf32_Off = std::uint32_t;
using Elf32_Word = std::uint32_t;

constexpr std::size_t EI_NIDENT = 16;

struct Elf32_Ehdr {
    unsigned char e_ident[EI_NIDENT];
    Elf32_Half e_type;
    Elf32_Half e_machine;
    Elf32_Word e_version;
    Elf32_Addr e_entry;
    Elf32_Off e_phoff;
    Elf32_Off e_shoff;
    Elf32_Word e_flags;
    Elf32_Half e_ehsize;
    Elf32_Half e_phentsize;
    Elf32_Half e_phnum;
    Elf32_Half e_shentsize;
    Elf32_Half e_shnum;
    Elf32_Half e_shstrndx;
};

struct Elf32_Phdr {
    Elf32_Word p_type;
    Elf32_Off p_offset;
    Elf32_Addr p_vaddr;
    Elf32_Addr p_paddr;
    Elf32_Word p_filesz;
    Elf32_Word p_memsz;
    Elf32_Word p_flags;
    Elf32_Word p_align;
};

struct Elf32_Shdr {
    Elf32_Word sh_name;
    Elf32_Word sh_type;
    Elf32_Word sh_flags;
    Elf32_Addr sh_addr;
    Elf32_Off sh_offset;
    Elf32_Word sh_size;
    Elf32_Word sh_link;
    Elf32_Word sh_info;
    Elf32_Word sh_addralign;
    Elf32_Word sh_entsize;
};

static_assert(sizeof(Elf32_Ehdr) == 52 && sizeof(Elf32_Phdr) == 32 && sizeof(Elf32_Shdr) == 40);

inline constexpr char ELFMAG[] = "\177ELF";  // the file's first bytes
constexpr std::size_t SELFMAG = 4;
constexpr std::size_t EI_CLASS = 4;
constexpr std::size_t EI_DATA = 5;
constexpr unsigned char ELFCLASS32 = 1;
constexpr unsigned char ELFDATA2LSB = 1;  // little-endian
constexpr Elf32_Half ET_EXEC = 2;         // an executable file
constexpr Elf32_Half EM_ARM = 40;         // the ARM architecture, Cortex-M among it
constexpr Elf32_Word PT_LOAD = 1;         // a segment loaded into memory
constexpr Elf32_Word SHT_NOBITS = 8;      // a section with no bytes in the file (zero-filled RAM)
constexpr Elf32_Word SHF_ALLOC = 2;       // a section that occupies memory when the program runs

}  // namespace corvane
