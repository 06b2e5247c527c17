// The renderer chosen at start-up: from the user's environment first, then from the OpenGL renderer.
#include <gtest/gtest.h>

#include "window/renderer_choice.h"

namespace {

// Feeds renderer::decide() an environment and an OpenGL renderer name, and checks both the choice
// and the exact line that explains it. A backend named in the environment settles the matter: the
// last row keeps llvmpipe, which the first row turns into software. Without one, a missing name or
// that of a renderer running on the processor gives Software, and the graphics card gives
// Hardware.
TEST(RendererChoice, FromTheEnvironmentThenFromOpenGl) {
    using renderer::Choice;
    struct Case {
        const char* name;
        // The first value is what QT_QUICK_BACKEND names, the second what QSG_RHI_BACKEND names.
        renderer::Environment environment;
        std::optional<std::string> gl;
        Choice choice;
        const char* line;
    };
    // The graphics card's name contains LLVM too, so a search for that word alone would wrongly
    // choose software.
    const Case cases[] = {
        {"llvmpipe", {}, "llvmpipe (LLVM 15.0.6, 256 bits)", Choice::Software,
         "Rendering with Qt Quick's software renderer: OpenGL runs on the processor (llvmpipe (LLVM 15.0.6, 256 bits))"},
        {"softpipe", {}, "softpipe", Choice::Software,
         "Rendering with Qt Quick's software renderer: OpenGL runs on the processor (softpipe)"},
        {"old Mesa swrast", {}, "Software Rasterizer", Choice::Software,
         "Rendering with Qt Quick's software renderer: OpenGL runs on the processor (Software Rasterizer)"},
        {"no OpenGL", {}, std::nullopt, Choice::Software,
         "Rendering with Qt Quick's software renderer: OpenGL is not available"},
        {"a graphics card", {}, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", Choice::Hardware,
         "Rendering with the hardware scene graph: OpenGL renderer AMD Radeon RX 6600 (radeonsi, navi23, LLVM "
         "15.0.6, DRM 3.49)"},
        {"user asks for software", {"software", ""}, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Choice::Environment,
         "Rendering with the Qt Quick backend QT_QUICK_BACKEND names: software"},
        {"user asks for OpenGL on llvmpipe", {"", "opengl"}, "llvmpipe (LLVM 15.0.6, 256 bits)", Choice::Environment,
         "Rendering with the hardware scene graph on the graphics API QSG_RHI_BACKEND names: opengl"},
    };
    for (const auto& c : cases) {
        const auto d = renderer::decide(c.environment, c.gl);
        EXPECT_EQ(d.choice, c.choice) << c.name;
        EXPECT_EQ(d.line, c.line) << c.name;
    }
}

} // namespace
