#include "window/renderer_choice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <cstdlib>

#include "ascii.h"
#include "log.h"

namespace renderer {

bool is_software_gl(std::string_view gl_renderer) {
    // Byte-wise: the application's locale must not decide what the driver's name says.
    const std::string lower = text::ascii_lower(gl_renderer);
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swr "})
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

Decision decide(const Environment& environment, std::optional<std::string> gl_renderer) {
    if (!environment.quick_backend.empty())
        return {Choice::Environment, "Rendering with the Qt Quick backend QT_QUICK_BACKEND names: " +
                                         environment.quick_backend};
    if (!environment.rhi_backend.empty())
        return {Choice::Environment, "Rendering with the hardware scene graph on the graphics API QSG_RHI_BACKEND "
                                     "names: " + environment.rhi_backend};
    if (!gl_renderer)
        return {Choice::Software, "Rendering with Qt Quick's software renderer: OpenGL is not available"};
    if (is_software_gl(*gl_renderer))
        return {Choice::Software, "Rendering with Qt Quick's software renderer: OpenGL runs on the processor (" +
                                      *gl_renderer + ")"};
    return {Choice::Hardware, "Rendering with the hardware scene graph: OpenGL renderer " + *gl_renderer};
}

Environment read_environment() {
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    Environment e;
    e.quick_backend = value("QT_QUICK_BACKEND");
    if (e.quick_backend.empty())
        e.quick_backend = value("QMLSCENE_DEVICE");
    e.rhi_backend = value("QSG_RHI_BACKEND");
    return e;
}

std::optional<std::string> probe_gl_renderer() {
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<std::string> renderer;
    if (name)
        renderer = std::string(name);
    context.doneCurrent();
    return renderer;
}

Decision choose() {
    const Environment environment = read_environment();
    // The probe costs a context: made only when the environment leaves the choice to us.
    const bool ask = environment.quick_backend.empty() && environment.rhi_backend.empty();
    Decision d = decide(environment, ask ? probe_gl_renderer() : std::nullopt);
    if (d.choice == Choice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (d.choice == Choice::Software || environment.quick_backend == "software") {
        // The software renderer draws when the window's update request comes, which Qt delays by 5 ms to
        // gather updates; the remote screen's frames come gathered already, and each waiting 5 ms is latency
        // the user sees. Animations still step at their own timer's pace.
        if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
            qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }
    LOG_INFO(targets::app, "{}", d.line);
    return d;
}

} // namespace renderer
