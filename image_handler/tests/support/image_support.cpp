/*
 * Carries test images into and out of the library and gives the tests a clean start. Put turns
 * samples into store bytes, wraps them in a global memory block and loads it raw; Current goes the
 * other way through the lent block. ImageTest brackets each test with CloseDll and compares the
 * count of live blocks, so a helper that kept a block would fail the test. The rest reads and
 * writes files and runs outside programs.
 */
#include "image_handler/tests/support/image_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/testing/sandbox.h"
#include "platform/win32/globalmem.h"

extern char** environ;

namespace imgtest {

// The caller owns the block and must free it; 0 means the allocation failed.
HGLOBAL MakeBlock(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (h && !bytes.empty()) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

// The size must not exceed the block. If the lock fails, the result is that many zeros, not an
// empty vector.
std::vector<uint8_t> BlockBytes(HGLOBAL h, size_t size) {
    std::vector<uint8_t> out(size);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    if (p) {
        std::memcpy(out.data(), p, size);
        GlobalUnlock(h);
    }
    return out;
}

std::vector<uint8_t> StoreBytes(const Image& img) {
    std::vector<uint8_t> out;
    for (uint16_t v : img.samples) {
        // Low byte first; at 8 bits the high byte is dropped.
        out.push_back(static_cast<uint8_t>(v));
        if (img.bits != 8) out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

void Put(const Image& img) {
    ASSERT_EQ(img.samples.size(), static_cast<size_t>(img.width) * img.height);
    HGLOBAL h = MakeBlock(StoreBytes(img));
    ASSERT_NE(h, 0u);
    // The expected code is BX_ERR_NO_IMAGE, not BX_OK, although the tests go on to use the image
    // loaded here.
    EXPECT_EQ(BX_LoadMemImageRaw(h, 0, img.width, img.height, img.bits, 0), BX_ERR_NO_IMAGE);
    // Freed at once, so the tests rely on the loader keeping its own copy.
    GlobalFree(h);
}

Image Current() {
    Image img;
    if (BX_GetDimensions(&img.width, &img.height, &img.bits) != BX_OK) return Image{};
    HGLOBAL h = 0;
    int32_t size = 0;
    if (BX_GetMemHandle(&h, &size) != BX_OK) return Image{};
    // The block belongs to the store and is only read here, never freed.
    const auto bytes = BlockBytes(h, static_cast<size_t>(size));
    const size_t n = static_cast<size_t>(img.width) * img.height;
    img.samples.resize(n);
    for (size_t i = 0; i < n; ++i)
        img.samples[i] = img.bits == 8 ? bytes[i] : static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return img;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = dir + "/" + name;
        if (::access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

int RunProgram(const std::vector<std::string>& argv, std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path such as FindProgram returns.
    // Only standard output is captured.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    // The parent must close its write end next, or the read loop would never see the end of the
    // output. Reading comes before waitpid, so a child that fills the pipe is not stuck.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ImageTest::SetUp() {
    // State left by an earlier test goes before the blocks are counted, or the baseline would be
    // too high.
    CloseDll();
    liveBlocks_ = bx::GlobalLiveBlocks();
    dir_ = bx::testing::MakeTempDir("img");
}

void ImageTest::TearDown() {
    CloseDll();
    EXPECT_EQ(bx::GlobalLiveBlocks(), liveBlocks_) << "a global memory block was left behind";
}

std::string ImageTest::TempPath(const std::string& name) { return dir_ + "/" + name; }

}  // namespace imgtest
