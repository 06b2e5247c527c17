// Real peers for session tests: an Xvfb display and FreeRDP's shadow server serving it on loopback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// A child process, killed (by its own pid) when the object goes away.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Standard output goes to `stdout_fd` and standard error to `stderr_fd` where given, else to /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                 int stdout_fd = -1, int stderr_fd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    void stop();
    bool running();
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
};

// An X display for a server to serve. Xvfb keeps its screen's size for good; `resizable` starts TigerVNC's
// Xvnc instead (with no VNC port), whose screen `resize` changes as a desktop's does.
class Xvfb {
  public:
    Xvfb(int width = 1024, int height = 768, bool resizable = false);
    const std::string& display() const { return display_; }
    // The screen takes the new size (xrandr); false when it did not, or the display is not resizable.
    bool resize(int width, int height) const;
    bool ok() const { return !display_.empty(); }
    int pid() const { return process_.pid(); }
    // Runs an X client on this display and waits for it (at most 20 s).
    int run(const std::vector<std::string>& argv) const;
    // Fills rectangles with opaque colours (0xRRGGBB); 0 when done. FreeRDP's shadow server compares its
    // captures with the pixels' alpha byte, which X leaves at 0 where a colour is drawn by its name or by
    // xsetroot: a screen painted all over with opaque pixels is one the server finds unchanged, and it
    // sends nothing until the screen changes. Anything else it sends again and again.
    struct Fill {
        int x, y, w, h;
        uint32_t rgb;
    };
    int fill(std::initializer_list<Fill> fills) const;
    // The root window's pixels as packed RGB.
    std::vector<uint8_t> root_rgb() const;

  private:
    ChildProcess process_;
    std::string display_;
    bool resizable_ = false;
};

uint16_t free_tcp_port();
// True once something accepts on 127.0.0.1:port (waits at most timeout_ms).
bool wait_for_listen(uint16_t port, int timeout_ms = 10000);

// How the shadow server encodes its screen. Each choice but `Defaults` leaves one way on, so that a test
// walks the decoder it names; `Defaults` is the server as installed, which sends H.264 to a client that
// offers it.
enum class ServerCodec {
    Planar,              // graphics pipeline, planar: lossless
    Avc420,              // graphics pipeline, H.264 4:2:0
    Avc444,              // graphics pipeline, H.264 4:4:4 (AVC444v2 where the client offers it)
    Progressive,         // graphics pipeline, RemoteFX progressive
    RemoteFx,            // graphics pipeline, RemoteFX
    NsCodec,             // no graphics pipeline: NSCodec surface bits (to a client that takes 4 MB updates)
    RemoteFxSurfaceBits, // no graphics pipeline: RemoteFX surface bits
    Bitmaps,             // no graphics pipeline: bitmap updates, lossless
    Defaults,            // every codec the server has
};

// The codec's name as tests and benchmarks print it ("planar", "avc444", ...).
const char* codec_name(ServerCodec codec);
// True where the picture may differ from the server's screen by the codec's loss.
bool codec_is_lossy(ServerCodec codec);
// For test names and messages.
inline void PrintTo(ServerCodec codec, std::ostream* os) {
    *os << codec_name(codec);
}

struct ShadowOptions {
    ServerCodec codec = ServerCodec::Planar;
    std::string sam_file;      // NLA with this SAM file; empty: TLS without authentication
    bool rdp_security = false; // standard RDP security only, without authentication (no sam_file)
    uint16_t port = 0;         // 0: a free one
};

class ShadowServer {
  public:
    // Its certificate lives under `config_home`/freerdp/shadow: a fresh directory gives a fresh certificate.
    // What it logs goes to `config_home`/shadow.log.
    ShadowServer(const Xvfb& display, const std::filesystem::path& config_home, ShadowOptions options = {});
    uint16_t port() const { return port_; }
    bool ok() const { return ok_; }
    void stop() { process_.stop(); }

  private:
    ChildProcess process_;
    uint16_t port_ = 0;
    bool ok_ = false;
};

// Writes a SAM file for `user` with `password` at `path` (winpr-hash3).
bool write_sam_file(const std::filesystem::path& path, const std::string& user, const std::string& password);

// A private PulseAudio server with one null sink "t": what clients play on it can be recorded from
// "t.monitor". It serves anyone reaching its socket, which lies in `dir`, a directory of the test's own.
class SoundServer {
  public:
    explicit SoundServer(const std::filesystem::path& dir);
    // The value for PULSE_SERVER.
    std::string address() const { return "unix:" + (dir_ / "native").string(); }
    // True once it takes clients (waits at most timeout_ms).
    bool wait_ready(int timeout_ms = 20000) const;

  private:
    std::filesystem::path dir_;
    ChildProcess process_;
};
