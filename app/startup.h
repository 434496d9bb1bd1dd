#pragma once

// The window paints no OpenGL, and without Qt's X11 GL integration it starts in half the time
// and half the memory. Called before the application object exists; a QT_XCB_GL_INTEGRATION that
// the user set is kept.
void skipUnusedGlIntegration();

class QString;

// Makes the folder of the given program the working folder, and checks that it really is: a
// folder name that the locale cannot spell, or a path longer than the system takes, would leave
// the program in another folder, whose adb it must never run. realProgram names the running file
// (by default the kernel's link to it). Records the outcome for programFolderUnusable().
bool enterFolderOf(const QString& programPath, const char* realProgram = "/proc/self/exe");
// The executable's own folder.
bool enterProgramFolder();
// True after a failed enterFolderOf(): then no adb is run at all.
bool programFolderUnusable();
// The delivered folder's root, absolute: the parent of the folder enterFolderOf() entered last.
QString programRoot();
