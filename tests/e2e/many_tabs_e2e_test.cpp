// Many tabs at once in the real program, under the open-file limit desktops start programs with: thirty
// sessions all live once start-up has raised the soft limit to the hard one, and, where the hard limit
// leaves room for fewer, the tabs that do not fit refused with a message while the others go on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include "running_program.h"
#include "support/event_loop.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::string ports_for(uint16_t port, int tabs) {
    std::string ports;
    for (int i = 0; i < tabs; ++i)
        ports += (i ? "," : "") + std::to_string(port);
    return ports;
}

const char* const kRefusal = "Another session cannot be opened now";

struct Crowd {
    TempHome home;
    Xvfb screen{1280, 800};
    Xvfb served{1024, 768};
    std::optional<ShadowServer> server; // with its defaults: H.264, the costliest of the codecs
    Crowd() {
        if (screen.ok() && served.ok())
            server.emplace(served, home.path() / "shadow", ShadowOptions{.codec = ServerCodec::Defaults});
    }
    bool ok() const { return server && server->ok(); }
};

TEST(ManyTabs, ThirtySessionsUnderTheDesktopsOpenFileLimit) {
    Crowd crowd;
    ASSERT_TRUE(crowd.ok());
    rlimit test_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &test_limit), 0);
    ASSERT_GT(test_limit.rlim_max, 1024u) << "the hard limit leaves no room to raise the soft one";
    constexpr int kTabs = 30;
    RunningProgram program(crowd.home.path() / "run", {.display = crowd.screen.display(),
                                                       .ports = ports_for(crowd.server->port(), kTabs),
                                                       .open_files = rlimit{1024, test_limit.rlim_max}});
    // Every session shows its first picture.
    const char* const kDrew = "the server draws with graphics pipeline, AVC444v2";
    EXPECT_TRUE(wait_until([&] { return occurrences(program.out(), kDrew) >= kTabs; }, 180000))
        << occurrences(program.out(), kDrew) << " sessions drew\n"
        << program.out() << program.err();
    EXPECT_NE(program.out().find("Open-file limit raised from 1024 to"), std::string::npos);
    // Each H.264 surface starts FreeRDP's colour-conversion pool with its first picture: the count settles.
    const std::string pid = std::to_string(program.pid());
    int settled = -1;
    wait_until(
        [&] {
            const int now = entries("/proc/" + pid + "/task");
            const bool same = now == settled;
            settled = now;
            wait_until([] { return false; }, 1000);
            return same;
        },
        30000);
    ASSERT_TRUE(program.running()) << program.err();
    const auto status = program.status();
    EXPECT_EQ(status.tabs, kTabs);
    EXPECT_EQ(status.error, "");
    std::printf("%d sessions: the program holds %d threads and %d descriptors\n", kTabs,
                entries("/proc/" + pid + "/task"), entries("/proc/" + pid + "/fd"));
    for (const char* bad : {"Refused to open", "failed to create event", "Failed to create h264"})
        EXPECT_EQ(program.out().find(bad), std::string::npos) << bad;
    for (const char* report : {"AddressSanitizer", "runtime error", "Segmentation"})
        EXPECT_EQ(program.err().find(report), std::string::npos) << program.err();
}

TEST(ManyTabs, ATabThatDoesNotFitIsRefusedAndTheOthersGoOn) {
    Crowd crowd;
    ASSERT_TRUE(crowd.ok());
    // Hard and soft alike, as `ulimit -n` sets them: no room to raise, room for a few sessions only.
    constexpr rlim_t kLimit = 400;
    constexpr int kTabs = 31;
    RunningProgram program(crowd.home.path() / "run", {.display = crowd.screen.display(),
                                                       .ports = ports_for(crowd.server->port(), kTabs),
                                                       .open_files = rlimit{kLimit, kLimit}});
    ASSERT_TRUE(wait_until([&] { return program.status().error.find(kRefusal) != std::string::npos; }, 60000))
        << program.out() << program.err();
    const int live = program.status().tabs;
    EXPECT_GT(live, 0);
    EXPECT_LT(live, kTabs);
    // The sessions it took all show their pictures, and stay.
    EXPECT_TRUE(
        wait_until([&] { return int(occurrences(program.out(), "the server draws with")) >= live; }, 60000))
        << program.out();
    wait_until([] { return false; }, 3000);
    ASSERT_TRUE(program.running()) << program.err();
    EXPECT_EQ(program.status().tabs, live);
    EXPECT_EQ(occurrences(program.out(), "Refused to open another session"), size_t(kTabs - live));
    std::printf("under a limit of %d open files: %d sessions live, %d refused\n", int(kLimit), live,
                kTabs - live);
    for (const char* bad : {"failed to create event", "Failed to create h264", "lost its connection"})
        EXPECT_EQ(program.out().find(bad), std::string::npos) << bad;
    for (const char* report : {"AddressSanitizer", "runtime error", "Segmentation"})
        EXPECT_EQ(program.err().find(report), std::string::npos) << program.err();
}

} // namespace
