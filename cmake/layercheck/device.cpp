// Built with the include path of vormix_device alone: adb's layer sees its own headers and none of
// the flows' or the window's. packages.cpp checks that the headers named here exist.
#if !__has_include("adbsession.h")
#error "the check does not see device/ itself"
#endif
#if __has_include("installer.h") || __has_include("flowwords.h")
#error "device/ can include a header of packages/"
#endif
#if __has_include("CVormixOculusQuest.h") || __has_include("ui_CVormixOculusQuest.h")
#error "device/ can include a header of app/"
#endif
