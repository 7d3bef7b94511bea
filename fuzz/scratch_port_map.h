// A port map of the fuzz target's own: XDG_RUNTIME_DIR points at a fresh
// directory (in $TMPDIR) holding the map's folder, removed when the
// process exits normally.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_check.h"
#include "serial/port_map.h"

namespace corvane::fuzz {

inline const std::string& ScratchPortMap()
{
    static const std::string directory = [] {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern
            = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/corvane-fuzz-XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
        ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
        Require(::mkdir(PortMapDirectory().c_str(), 0700) == 0, "the map directory can be made");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(PortMapDirectory()).parent_path(), ignored);
        });
        return PortMapDirectory();
    }();
    return directory;
}

} // namespace corvane::fuzz
