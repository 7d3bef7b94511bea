// A fixture for one image format's reader: writes a file under a scratch
// directory, opens it with the reader and hands out the image it built.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/image_files.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {

// An image's regions as (address, length) pairs, for comparing.
using RegionList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

template <class Parser>
class ImageFileFixture : public ::testing::Test {
protected:
    explicit ImageFileFixture(const char* fileName) : fileName(fileName) { }

    // Writes the file's bytes (text or binary) and opens it; the open never
    // fails on the file system here, only on what the file holds.
    template <class Bytes>
    ProgramParserResult Open(const Bytes& file)
    {
        path = directory.Path() + "/" + fileName;
        WriteFileBytes(path, file);
        int error = 0;
        const ProgramParserResult result = parser.Open(path, error);
        EXPECT_EQ(error, 0);
        return result;
    }

    ImageBytes Image() const
    {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        return parser.GetData(data, size) ? ImageBytes(data, data + size) : ImageBytes{};
    }

    RegionList Regions() const
    {
        RegionList list;
        for (const ImageRegion& region : parser.GetRegions()) {
            list.emplace_back(region.address, region.length);
        }
        return list;
    }

    TemporaryRuntimeDirectory directory;
    const char* fileName;
    std::string path;
    Parser parser;
};

} // namespace corvane::testing
