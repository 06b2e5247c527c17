// Which Qt Quick renderer draws the window: the hardware scene graph where OpenGL runs on a graphics
// card, Qt Quick's software renderer where OpenGL is itself a software renderer (llvmpipe, softpipe:
// virtual machines, remote desktops, Xvfb), which draws a changing remote screen at a fraction of the
// cost. The user's own Qt Quick environment variables win.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace renderer {

enum class Choice { Software, Hardware, Environment };

struct Decision {
    Choice choice = Choice::Hardware;
    std::string line; // the one INFO line that says why
};

// What the environment says: the values of QT_QUICK_BACKEND (or its older name QMLSCENE_DEVICE) and
// QSG_RHI_BACKEND, empty when unset.
struct Environment {
    std::string quick_backend;
    std::string rhi_backend;
};

// True for OpenGL renderers that draw on the processor.
bool is_software_gl(std::string_view gl_renderer);
// `gl_renderer` empty: no OpenGL could be had.
Decision decide(const Environment& environment, std::optional<std::string> gl_renderer);

Environment read_environment();
// GL_RENDERER of a probe context; nothing when OpenGL is not available. Needs the application object.
std::optional<std::string> probe_gl_renderer();
// Decides, logs the line and tells Qt Quick, before the first window is made. With the software renderer
// a window's update requests are also delivered at once (QT_QPA_UPDATE_IDLE_TIME, unless set already).
Decision choose();

} // namespace renderer
