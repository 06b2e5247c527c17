// The application's real start-up, with sessions opened as a user would once the window is up: for the test
// of quitting with sessions open. The servers' ports come in NORVAK_TEST_SHADOW_PORTS ("4001,4002,...").
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app-window/main_window.h"
#include "main/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> ports;
    if (const char* list = std::getenv("NORVAK_TEST_SHADOW_PORTS")) {
        std::istringstream in(list);
        for (std::string port; std::getline(in, port, ',');)
            ports.push_back(port);
    }
    const int status = startup::run_application(argc, argv, [ports](MainWindow& window) {
        // Every certificate is accepted for the session, as the dialog's Connect button does.
        QObject::connect(window.state(), &WindowState::cert_dialog_visible_changed, window.state(), [&window] {
            if (!window.cert_dialog_visible())
                return;
            window.set_cert_dialog_visible(false);
            window.certificate_response(2);
        });
        QTimer::singleShot(0, window.state(), [&window, ports] {
            for (const auto& port : ports) {
                ConnectionValues v;
                v.id = 1;
                v.address = "127.0.0.1";
                v.port = port;
                v.username = "test";
                v.password = "secret";
                v.resolution = "1024x768";
                v.clipboard = true;
                v.audio = false;
                v.security_protocol = "Auto";
                v.quality = "Medium";
                window.set_selected_name("Shadow " + port);
                window.connect_rdp(v);
            }
        });
    });
    // As the program itself ends: session threads may still run.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
