// The host peer's setup road on a desktop with a screen: the plugin shows
// its forms on the screen and the host peer's desktop user agent, working
// beside the screen, still opens and answers the setup dialog; the edit is
// stored and the image comes with the depth it asked for.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <string>

#include "platform/forms/screen/tests/support/display.h"
#include "platform/win32/environment.h"

using namespace screentest;
namespace fs = std::filesystem;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BX_CLANG_ASAN 1
#endif
#endif
#ifndef BX_CLANG_ASAN
#define BX_CLANG_ASAN 0
#endif

namespace {

// Runs the command, the output of both streams in one text; the exit status.
int RunCommand(const std::string& command, std::string& output) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(HostPeerOnTheScreen, SetupAnsweredBesideTheScreenDeliversSixteenBits) {
    NEED_SCREEN();
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path peer = bin / "bx_host_peer";
    ASSERT_TRUE(fs::exists(peer)) << peer;
    ASSERT_TRUE(fs::exists(bin / "BrixolaSensorPlugin"));
    const fs::path out = fs::path(bx::DriveCFolder()).parent_path() / "captures";
    // The plugin wants the screen (the sandbox keeps it off).
    ::setenv("BX_SCREEN", "on", 1);
    std::string prefix;
#if defined(__SANITIZE_ADDRESS__) || BX_CLANG_ASAN
    // LeakSanitizer's tracer dies at the exit of a program that still holds
    // the toolkit's X connection; the programs' leaks are checked headless.
    prefix = "ASAN_OPTIONS=detect_leaks=0 ";
#endif
    std::string output;
    const int status = RunCommand(prefix + Quoted(peer.string()) + " --install-host --install-ezsensor --output " +
                                      Quoted(out.string()) + " --setup bits=16 --images 1",
                                  output);
    ::setenv("BX_SCREEN", "off", 1);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("stay headless"), std::string::npos) << output;
    EXPECT_NE(output.find("setup dialog left with OK"), std::string::npos) << output;
    // One image was asked for; the one exposure that may end before the
    // plugin has taken the stop (a busy machine) is stored too, never lost.
    EXPECT_TRUE(std::regex_search(output, std::regex("\n(1 image|2 images) in "))) << output;

    TIFF* tif = TIFFOpen((out / "image_0.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    TIFFClose(tif);
    EXPECT_EQ(bits, 16);
}

}  // namespace
