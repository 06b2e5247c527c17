// Real peers for session tests: an Xvfb display and FreeRDP's shadow server serving it on loopback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A child process, killed (by its own pid) when the object goes away.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int stdout_fd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    void stop();
    bool running();
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
};

class Xvfb {
  public:
    Xvfb(int width = 1024, int height = 768);
    const std::string& display() const { return display_; }
    bool ok() const { return !display_.empty(); }
    int pid() const { return process_.pid(); }
    // Runs an X client on this display and waits for it (at most 20 s).
    int run(const std::vector<std::string>& argv) const;
    // The root window's pixels as packed RGB.
    std::vector<uint8_t> root_rgb() const;

  private:
    ChildProcess process_;
    std::string display_;
};

uint16_t free_tcp_port();
// True once something accepts on 127.0.0.1:port (waits at most timeout_ms).
bool wait_for_listen(uint16_t port, int timeout_ms = 10000);

// How the shadow server encodes its screen. Each choice but `Defaults` leaves one way on, so that a test
// walks the decoder it names; `Defaults` is the server as installed, which sends H.264 to a client that
// offers it.
enum class ServerCodec {
    Planar,      // graphics pipeline, planar: lossless
    Avc420,      // graphics pipeline, H.264 4:2:0
    Avc444,      // graphics pipeline, H.264 4:4:4 (AVC444v2 where the client offers it)
    Progressive, // graphics pipeline, RemoteFX progressive
    RemoteFx,    // graphics pipeline, RemoteFX
    NsCodec,     // no graphics pipeline: NSCodec surface bits
    Bitmaps,     // no graphics pipeline: bitmap updates, lossless
    Defaults,    // every codec the server has
};

// The codec's name as tests and benchmarks print it ("planar", "avc444", ...).
const char* codec_name(ServerCodec codec);
// True where the picture may differ from the server's screen by the codec's loss.
bool codec_is_lossy(ServerCodec codec);

struct ShadowOptions {
    ServerCodec codec = ServerCodec::Planar;
    std::string sam_file;          // NLA with this SAM file; empty: TLS without authentication
    bool rdp_security = false;     // standard RDP security only, without authentication (no sam_file)
    uint16_t port = 0;             // 0: a free one
};

class ShadowServer {
  public:
    // Its certificate lives under `config_home`/freerdp/shadow: a fresh directory gives a fresh certificate.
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
