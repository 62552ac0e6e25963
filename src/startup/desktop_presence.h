// Whether anyone could see the wizard's window: asked before the wizard opens, so that a run
// no one can see ends at once instead of waiting for a deployment tool's time-out.
#pragma once

#include <QProcessEnvironment>

namespace orvak {

// On Windows: the process's window station is visible (not the one of a service or of SYSTEM
// under a deployment agent). Elsewhere: see hasDisplayFor.
bool hasInteractiveDesktop();

// Elsewhere than on Windows, from the environment: a display to connect to (DISPLAY or
// WAYLAND_DISPLAY), or a Qt platform named in QT_QPA_PLATFORM that needs none (offscreen,
// minimal, vnc, eglfs, ...). With neither, Qt's default platform would fail to start.
bool hasDisplayFor(const QProcessEnvironment &environment);

} // namespace orvak
