// Built with the include path of vormix_cli alone: the command line sees its own headers and the
// flows', and none of the window's.
#if !__has_include("commandline.h")
#error "the check does not see cli/ itself"
#endif
#if !__has_include("flowwords.h")
#error "cli/ does not see packages/"
#endif
#if __has_include("CVormixOculusQuest.h") ||                                                       \
                  __has_include("ui_CVormixOculusQuest.h") ||                                      \
                                __has_include("windowwords.h") ||                                  \
                                              __has_include("singleinstance.h")
#error "cli/ can include a header of app/"
#endif
