#include "support/background_process.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (auto& a : copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which must not run or be flushed twice.
        _exit(127);
    }
    // While the parent held a write end itself, fgets would never see end of file from a child
    // that exits without naming a port.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256];
    while (out && fgets(line, sizeof line, out)) {
        // A line "PORT 4711" sets port_ to 4711 and ends the loop; a line that does not match
        // leaves port_ at 0.
        if (std::sscanf(line, "PORT %d", &port_) == 1)
            break;
    }
    if (out)
        fclose(out);
}

BackgroundProcess::~BackgroundProcess() {
    // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
    // signal. The waitpid below reaps the child so that no zombie stays behind.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

TestCa make_test_ca(const std::string& dir) {
    TestCa ca{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    const std::string ca_key = dir + "/ca.key";
    auto run = [](const std::vector<std::string>& argv) {
        auto r = run_process(argv);
        if (r.status != 0)
            throw std::runtime_error("openssl failed: " + r.err);
    };
    run({"/usr/bin/openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         ca_key,
         "-out",
         ca.ca_file,
         "-days",
         "2",
         "-subj",
         "/CN=Norvak throw-away test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
    // With -CA and -CAkey the result is signed by the CA instead of by its own key. The address is
    // in subjectAltName because TLS clients match an IP address against that entry.
    run({"/usr/bin/openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         ca.key_file,
         "-out",
         ca.cert_file,
         "-days",
         "2",
         "-subj",
         "/CN=127.0.0.1",
         "-addext",
         "subjectAltName=IP:127.0.0.1",
         "-addext",
         "basicConstraints=critical,CA:FALSE",
         "-CA",
         ca.ca_file,
         "-CAkey",
         ca_key});
    return ca;
}

TestCertificate make_self_signed_certificate(const std::string& dir, const std::string& name,
                                             const std::string& subject) {
    TestCertificate c{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
    auto r = run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", c.key_file, "-out",
                          c.cert_file, "-days", "2", "-utf8", "-subj", subject});
    if (r.status != 0)
        throw std::runtime_error("openssl failed: " + r.err);
    return c;
}
