#pragma once

// The window paints no OpenGL, and without Qt's X11 GL integration it starts in half the time
// and half the memory. Called before the application object exists; a QT_XCB_GL_INTEGRATION that
// the user set is kept.
void skipUnusedGlIntegration();
