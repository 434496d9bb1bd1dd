// Built with the include path of vormix_packages alone: the flows see their own headers and adb's,
// and none of the window's.
#if !__has_include("installer.h") || !__has_include("flowwords.h")
#error "the check does not see packages/ itself"
#endif
#if !__has_include("adbsession.h")
#error "packages/ does not see device/"
#endif
#if __has_include("CVormixOculusQuest.h") || __has_include("ui_CVormixOculusQuest.h")
#error "packages/ can include a header of app/"
#endif
