// Sound from xrdp end to end. A test tone goes into xrdp's session sound output (the socket its channel
// server reads for the client), xrdp sends it on its sound channel, the session plays it on a private
// PulseAudio server whose null sink's monitor records it. The waits are generous upper bounds: on a loaded
// machine xrdp's session start-up alone takes seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "xrdp_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kToneScript = NORVAK_PEERS_DIR "/xrdp_tone.py";

// What a recording of s16le stereo 44.1 kHz holds, in windows of 0.1 s of its left channel.
struct Recording {
    int windows = 0;
    int tone_windows = 0; // windows where the 1 kHz tone stands clear of a neighbouring frequency
    double loudest = 0;   // the highest root mean square of any window
};

double amplitude_at(const std::vector<int16_t>& window, double frequency) {
    const double w = 2 * M_PI * frequency / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const int16_t x : window) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / window.size();
}

Recording analyse(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Recording r;
    constexpr size_t kFrames = 4410;
    for (size_t start = 0; (start + kFrames) * 4 <= bytes.size(); start += kFrames) {
        std::vector<int16_t> left(kFrames);
        double energy = 0;
        for (size_t i = 0; i < kFrames; ++i) {
            int16_t v;
            std::memcpy(&v, bytes.data() + (start + i) * 4, 2);
            left[i] = v;
            energy += double(v) * v;
        }
        ++r.windows;
        r.loudest = std::max(r.loudest, std::sqrt(energy / kFrames));
        const double tone = amplitude_at(left, 1000), other = amplitude_at(left, 700);
        if (tone > 3000 && tone > 20 * other)
            ++r.tone_windows;
    }
    return r;
}

class XrdpAudioE2E : public XrdpFixture {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the xrdp peer needs root to create its test user";
        ASSERT_TRUE(sound.wait_ready()) << "PulseAudio did not start";
        start({1024, 768});
    }

    void TearDown() override {
        recorder.stop();
        if (window)
            stop();
    }

    // Connects with the Audio switch as given and waits for the logged-in session; returns its sound socket.
    std::string connect(bool audio) {
        window->connect_rdp(values(4, "1024x768", false, audio));
        EXPECT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 30000))
            << window->connection_error();
        std::string display;
        EXPECT_TRUE(wait_answering(
            [&] {
                display = session_display();
                return !display.empty();
            },
            30000));
        if (display.empty())
            return {};
        return "/run/xrdp/sockdir/xrdp_chansrv_audio_out_socket_" + display.substr(1);
    }

    void start_recording() {
        const int fd = open(recording.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        recorder = ChildProcess({"/usr/bin/parec", "-d", "t.monitor", "--raw", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=50"},
                                {"PULSE_SERVER=" + sound.address()}, fd);
        close(fd);
    }

    // Plays the tone into xrdp off the UI thread (the session's callbacks need the event loop meanwhile).
    ProcessResult play_tone(const std::string& socket, int wait_seconds) {
        ProcessResult result;
        std::atomic<bool> done{false};
        std::thread t([&] {
            result = run_process({kToneScript, socket, "2", std::to_string(wait_seconds)}, {},
                                 (wait_seconds + 20) * 1000);
            done = true;
        });
        wait_answering([&] { return done.load(); }, (wait_seconds + 25) * 1000);
        t.join();
        return result;
    }

    SoundServer sound{home.path() / "pulse"};
    ScopedEnv pulse_server{"PULSE_SERVER", sound.address()};
    fs::path recording = home.path() / "recording.raw";
    ChildProcess recorder;
};

} // namespace

TEST_F(XrdpAudioE2E, AudioOnPlaysWhatTheServerPlays) {
    const std::string socket = connect(true);
    ASSERT_FALSE(socket.empty());
    ASSERT_NO_FATAL_FAILURE(start_recording());
    const auto played = play_tone(socket, 20);
    ASSERT_EQ(played.status, 0) << played.out << played.err;
    // At least half a second of the two seconds played comes out of the sound server.
    EXPECT_TRUE(wait_answering([&] { return analyse(recording).tone_windows >= 5; }, 15000))
        << analyse(recording).tone_windows << " windows with the tone, loudest "
        << analyse(recording).loudest;
}

TEST_F(XrdpAudioE2E, AudioOffPlaysNothing) {
    const std::string socket = connect(false);
    ASSERT_FALSE(socket.empty());
    ASSERT_NO_FATAL_FAILURE(start_recording());
    // Without the sound channel xrdp takes no sound for the client; whatever it does, none may come out.
    play_tone(socket, 3);
    wait_answering([] { return false; }, 1500);
    const Recording r = analyse(recording);
    EXPECT_GE(r.windows, 10) << "the recorder did not record";
    EXPECT_EQ(r.tone_windows, 0);
    EXPECT_LT(r.loudest, 1.0);
}

TEST_F(XrdpAudioE2E, AudioOnWithoutASoundServerStillConnects) {
    // FreeRDP's pulse output would fail the connection: the session takes the sound and drops it.
    ScopedEnv nowhere("PULSE_SERVER", "unix:" + (home.path() / "no-sound-server").string());
    const std::string socket = connect(true);
    ASSERT_FALSE(socket.empty());
    const auto played = play_tone(socket, 20);
    EXPECT_EQ(played.status, 0) << played.out << played.err;
    wait_answering([] { return false; }, 1500);
    EXPECT_EQ(window->tabs().size(), 1u) << window->connection_error();
    EXPECT_NE(window->active_frame(), nullptr);
}
