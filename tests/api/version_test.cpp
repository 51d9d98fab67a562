// The version that kiv_signal.h sets is the one the CMake package declares
// and, on Windows, the one the DLL's version resource carries.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "kiv_signal.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Joins the three numeric macros with dots, so 1, 4 and 2 would give "1.4.2". The string macro
// stays out of it, so that it can be checked against the numbers.
std::string headerVersion() {
    return std::to_string(KIV_SIGNAL_VERSION_MAJOR) + "." +
           std::to_string(KIV_SIGNAL_VERSION_MINOR) + "." +
           std::to_string(KIV_SIGNAL_VERSION_PATCH);
}

TEST(Version, TheStringSpellsTheThreeNumbers) {
    EXPECT_EQ(std::string(KIV_SIGNAL_VERSION_STRING), headerVersion());
}

TEST(Version, ThePackageDeclaresTheHeadersVersion) {
    std::ifstream file(KIV_PACKAGE_VERSION_FILE);
    ASSERT_TRUE(file.good()) << KIV_PACKAGE_VERSION_FILE;
    std::stringstream text;
    text << file.rdbuf();
    std::smatch match;
    // The match keeps iterators into the searched string, so the text needs a name that lives as
    // long as the match does.
    const std::string content = text.str();
    // The delimiter re is needed because the pattern itself contains )" and would end a plain raw
    // string early.
    const std::regex declared(R"re(set\(PACKAGE_VERSION "([^"]*)"\))re");
    ASSERT_TRUE(std::regex_search(content, match, declared));
    EXPECT_EQ(match[1].str(), headerVersion());
}

#if defined(_WIN32)
TEST(Version, TheDllsVersionResourceCarriesTheHeadersVersion) {
    char path[] = "kiv_signal.dll";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, &block[0]));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer set here points into block, which must outlive every read through it.
    ASSERT_TRUE(VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit numbers: 1.4.2 gives 0x00010004 in MS and 2 in the high word of
    // LS.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), KIV_SIGNAL_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), KIV_SIGNAL_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), KIV_SIGNAL_VERSION_PATCH);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(&block[0], "\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::string(text), KIV_SIGNAL_VERSION_STRING);
}
#endif

}  // namespace
