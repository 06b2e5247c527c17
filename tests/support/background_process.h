// A helper process that runs beside a test (a local server): started, read until it names its port, stopped.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class BackgroundProcess {
  public:
    // Starts `argv` (argv[0] an absolute path) and reads its standard output up to a line "PORT <n>".
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // 0 when the process ended before naming a port.
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A throw-away CA and a certificate for 127.0.0.1 signed by it, written into `dir`.
struct TestCa {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
};
TestCa make_test_ca(const std::string& dir);

// A self-signed certificate with the subject `subject` (OpenSSL's "/CN=.../O=..." form, UTF-8), written into
// `dir` as `name`.pem and `name`.key.
struct TestCertificate {
    std::string cert_file;
    std::string key_file;
};
TestCertificate make_self_signed_certificate(const std::string& dir, const std::string& name,
                                             const std::string& subject);
