// The application's real start-up, with sessions opened as a user would once the window is up: for the tests
// of quitting with sessions open and of many tabs at once, and for the session benchmark. The servers' ports
// come in NORVAK_TEST_SHADOW_PORTS ("4001,4002,...", a tab for each, a port as often as wanted), their
// resolution in NORVAK_TEST_RESOLUTION (1024x768 by default). With NORVAK_TEST_STATUS set the window's tab
// count and connection error are written to that file four times a second.
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
    std::vector<std::string> ports;
    if (const char* list = std::getenv("NORVAK_TEST_SHADOW_PORTS")) {
        std::istringstream in(list);
        for (std::string port; std::getline(in, port, ',');)
            ports.push_back(port);
    }
    const char* resolution_value = std::getenv("NORVAK_TEST_RESOLUTION");
    const std::string resolution = resolution_value ? resolution_value : "1024x768";
    const char* status_value = std::getenv("NORVAK_TEST_STATUS");
    const std::string status = status_value ? status_value : "";
    const int exit_status =
        startup::run_application(argc, argv, [ports, resolution, status](MainWindow& window) {
            // Every certificate is accepted for the session, as the dialog's Connect button does.
            QObject::connect(window.state(), &WindowState::cert_dialog_visible_changed, window.state(),
                             [&window] {
                                 if (!window.cert_dialog_visible())
                                     return;
                                 window.set_cert_dialog_visible(false);
                                 window.certificate_response(2);
                             });
            QTimer::singleShot(0, window.state(), [&window, ports, resolution] {
                for (const auto& port : ports) {
                    ConnectionValues v;
                    v.id = 1;
                    v.address = "127.0.0.1";
                    v.port = port;
                    v.username = "test";
                    v.password = "secret";
                    v.resolution = resolution;
                    v.clipboard = true;
                    v.audio = false;
                    v.security_protocol = "Auto";
                    v.quality = "Medium";
                    window.set_selected_name("Shadow " + port);
                    window.connect_rdp(v);
                }
            });
            if (!status.empty()) {
                auto* timer = new QTimer(window.state());
                QObject::connect(timer, &QTimer::timeout, window.state(), [&window, status] {
                    const std::string temporary = status + ".new";
                    std::ofstream(temporary)
                        << "tabs=" << window.tabs().size() << "\nerror=" << window.connection_error() << "\n";
                    std::rename(temporary.c_str(), status.c_str());
                });
                timer->start(250);
            }
        });
    // As the program itself ends: session threads may still run.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exit_status);
}
