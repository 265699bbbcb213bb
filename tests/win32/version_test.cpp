// The program's version resource, read back through the calls that the file's property page uses
// (GetFileVersionInfo, VerQueryValue), and its PE header, which carries no link time.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quadratic {
namespace {

// Loads the whole version resource into one buffer. An empty vector stands for every failure, and
// query accepts it.
std::vector<char> version_info() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(QUADRATIC_PROGRAM, &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoA(QUADRATIC_PROGRAM, 0, size, data.data())) {
        data.clear();
    }
    return data;
}

// One value of the resource: its bytes (or characters, for a string), none when it is missing.
struct Value {
    // Points into the buffer given to query, so that vector must outlive the value and must not be
    // resized meanwhile.
    const void* data = nullptr;
    UINT length = 0;
};

Value query(std::vector<char>& info, const std::string& path) {
    void* data = nullptr;
    UINT length = 0;
    if (info.empty() || !VerQueryValueA(info.data(), path.c_str(), &data, &length)) {
        return {};
    }
    return {data, length};
}

std::string string_value(std::vector<char>& info, const std::string& name) {
    // The block name joins language 0409 and code page 04B0, which is 1200 in decimal: the same
    // pair that the translation test expects.
    const Value value = query(info, "\\StringFileInfo\\040904B0\\" + name);
    // Also guards the subtraction below: the length is unsigned, so 0 - 1 would wrap to
    // 4294967295.
    if (value.length == 0) {
        return "(none)";
    }
    return std::string(static_cast<const char*>(value.data), value.length - 1);  // counts the NUL
}

TEST(VersionResource, NamesTheProductItsVersionDescriptionAndLicence) {
    std::vector<char> info = version_info();
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();
    const struct {
        const char* name;
        std::string value;
    } expected[] = {
        {"ProductName", "quadratic"},
        {"ProductVersion", QUADRATIC_VERSION},
        {"FileVersion", QUADRATIC_VERSION},
        {"FileDescription", QUADRATIC_DESCRIPTION},
        {"CompanyName", "the quadratic developers"},
        {"LegalCopyright", "Copyright (c) 2026 the quadratic developers, MIT License"},
        {"InternalName", "quadratic"},
        {"OriginalFilename", "quadratic.exe"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists every field that differs.
    for (const auto& field : expected) {
        EXPECT_EQ(string_value(info, field.name), field.value) << field.name;
    }
}

TEST(VersionResource, FixedPartHoldsTheNumericVersionOfAnApplication) {
    std::vector<char> info = version_info();
    ASSERT_FALSE(info.empty());
    const Value value = query(info, "\\");
    // A failed query gives length 0 and a null pointer, so this check must stop the test before
    // the pointer is used.
    ASSERT_EQ(value.length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value.data);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts: version 1.2.3 gives high 0x00010002 and low 0x00030000,
    // with the fourth part zero.
    const DWORD high = (QUADRATIC_VERSION_MAJOR << 16) | QUADRATIC_VERSION_MINOR;
    const DWORD low = QUADRATIC_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags, 0u);
}

TEST(VersionResource, TranslationIsUsEnglishInUnicode) {
    std::vector<char> info = version_info();
    ASSERT_FALSE(info.empty());
    const Value value = query(info, "\\VarFileInfo\\Translation");
    // Four bytes are exactly one pair of WORDs, so the resource declares a single translation.
    ASSERT_EQ(value.length, 4u);
    const auto* pair = static_cast<const WORD*>(value.data);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 1200);
}

TEST(PeHeader, CarriesNoLinkTime) {
    std::ifstream file(QUADRATIC_PROGRAM, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    // The header offset read below fills bytes 0x3C to 0x3F. A file that could not be opened gives
    // an empty vector and stops here too.
    ASSERT_GT(bytes.size(), 0x40u);
    std::uint32_t header = 0;
    std::memcpy(&header, &bytes[0x3C], 4);
    // The stamp ends at header + 11, so this bound covers both the signature and the stamp. With
    // the header at 0x80, the stamp is at 0x88 to 0x8B.
    ASSERT_LT(header + 12u, bytes.size());
    ASSERT_EQ(std::memcmp(&bytes[header], "PE\0\0", 4), 0);
    // Starts at 1, so that the expected zero can come only from the file's bytes.
    std::uint32_t stamp = 1;
    std::memcpy(&stamp, &bytes[header + 8],
                4);  // after the signature, Machine and NumberOfSections
    EXPECT_EQ(stamp, 0u);
}

}  // namespace
}  // namespace quadratic
