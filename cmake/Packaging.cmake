# The Debian package: the delivered folder under /opt/vormix-oculus-quest, plus a launcher on PATH,
# a menu entry, icons and the documents Debian asks for under /usr.
#
# The delivered folder comes from the project's ordinary install rules. Everything under /usr is
# in the component "deb_extras", which is EXCLUDE_FROM_ALL: a plain `cmake --install` leaves it
# out, and only CPack asks for it. Its destinations are absolute, so CPack installs through
# DESTDIR (CPACK_SET_DESTDIR) with the prefix /opt/vormix-oculus-quest.
#
# Build it: cmake --build BUILD --target package   (or: cd BUILD && cpack -G DEB)

set(VORMIX_DEB_NAME vormix-oculus-quest)
set(VORMIX_DEB_PREFIX /opt/${VORMIX_DEB_NAME})
set(VORMIX_DEB_MAINTAINER "Vormix developer <dev@vormix.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(_pkg_doc /usr/share/doc/${VORMIX_DEB_NAME})

find_program(VORMIX_GZIP gzip DOC "gzip, for the changelog and the manual page in the package")
if(NOT VORMIX_GZIP)
    message(FATAL_ERROR "gzip not found: install Debian's package gzip")
endif()

# Square icons for the icon theme, made from the 200x100 window icon.
add_executable(squareicon ${_pkg_src}/squareicon.cpp)
target_link_libraries(squareicon PRIVATE Qt5::Gui)
set(_icon_sizes 48 128 256)
set(_icons)
foreach(size IN LISTS _icon_sizes)
    set(_icon ${_pkg_out}/icons/${size}/${VORMIX_DEB_NAME}.png)
    add_custom_command(OUTPUT ${_icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${size}
        # A build tool, not shipped code: a leak report from it must not stop a sanitizer build.
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:squareicon> ${PROJECT_SOURCE_DIR}/Resources/Vormix.png ${_icon} ${size}
        DEPENDS squareicon ${PROJECT_SOURCE_DIR}/Resources/Vormix.png
        COMMENT "Making the ${size}x${size} menu icon"
        VERBATIM)
    list(APPEND _icons ${_icon})
    install(FILES ${_icon} DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps
            COMPONENT deb_extras EXCLUDE_FROM_ALL)
endforeach()

# Debian wants these compressed with -9 and without a name or timestamp inside.
function(_vormix_gzip input output)
    get_filename_component(_plain ${output} NAME_WLE)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${input} ${_pkg_out}/${_plain}
        COMMAND ${VORMIX_GZIP} -9nf ${_pkg_out}/${_plain}
        DEPENDS ${input}
        VERBATIM)
endfunction()
configure_file(${_pkg_src}/vormix-oculus-quest.1.in ${_pkg_out}/configured/${VORMIX_DEB_NAME}.1 @ONLY)
_vormix_gzip(${_pkg_out}/configured/${VORMIX_DEB_NAME}.1 ${_pkg_out}/${VORMIX_DEB_NAME}.1.gz)
_vormix_gzip(${_pkg_src}/changelog ${_pkg_out}/changelog.gz)
set(_gz_outputs ${_pkg_out}/${VORMIX_DEB_NAME}.1.gz ${_pkg_out}/changelog.gz)

install(FILES ${_pkg_src}/vormix-oculus-quest.desktop DESTINATION /usr/share/applications
        COMPONENT deb_extras EXCLUDE_FROM_ALL)
install(FILES ${_pkg_src}/invalid.vormix.oculusquest.metainfo.xml DESTINATION /usr/share/metainfo
        COMPONENT deb_extras EXCLUDE_FROM_ALL)
install(FILES ${_pkg_out}/${VORMIX_DEB_NAME}.1.gz DESTINATION /usr/share/man/man1
        COMPONENT deb_extras EXCLUDE_FROM_ALL)
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz DESTINATION ${_pkg_doc}
        COMPONENT deb_extras EXCLUDE_FROM_ALL)
# The user's guide, with its troubleshooting, which the error lines point to: the README without
# what the package does not hold.
set(_guide ${_pkg_out}/README.md)
add_custom_command(OUTPUT ${_guide}
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DGUIDE=${_guide}
            -P ${PROJECT_SOURCE_DIR}/cmake/PackageGuide.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/PackageGuide.cmake
    COMMENT "Making the user's guide for the package"
    VERBATIM)
install(FILES ${_guide} DESTINATION ${_pkg_doc} COMPONENT deb_extras EXCLUDE_FROM_ALL)
# Part of ALL: CPack packages what was built and builds nothing itself.
add_custom_target(deb_extras ALL DEPENDS ${_icons} ${_gz_outputs} ${_guide})
# Where Debian 12's udev reads the rules of packages (/lib is a link to /usr/lib there).
install(FILES ${_pkg_src}/70-vormix-oculus-quest.rules DESTINATION /usr/lib/udev/rules.d
        COMPONENT deb_extras EXCLUDE_FROM_ALL)
install(FILES ${_pkg_src}/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME ${VORMIX_DEB_NAME} COMPONENT deb_extras EXCLUDE_FROM_ALL)
# Stripped further, as Debian's own packages are: these sections serve nobody at run time.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/VormixOculusQuest\" RESULT_VARIABLE _failed)
        if(_failed)
            message(FATAL_ERROR \"Stripping the program failed: \${_failed}\")
        endif()
    endif()
" COMPONENT deb_extras EXCLUDE_FROM_ALL)
# Full RELRO for the shipped program, as Debian's hardening asks.
target_link_options(VormixOculusQuest PRIVATE LINKER:-z,relro LINKER:-z,now)
# And glibc's checked copies in the shipped code. They need the optimiser, and under the
# sanitizers they would hide the copies from the sanitizers' own checks.
if(NOT VORMIX_SANITIZE)
    foreach(_shipped VormixOculusQuest vormix_core vormix_packages vormix_device)
        target_compile_options(${_shipped} PRIVATE
            $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endforeach()
endif()
# Absolute: Debian wants links between top-level folders absolute. The program finds its files
# from the resolved executable, so starting it through the link works.
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
    file(CREATE_LINK \"${VORMIX_DEB_PREFIX}/bin/VormixOculusQuest\"
         \"\$ENV{DESTDIR}/usr/bin/${VORMIX_DEB_NAME}\" SYMBOLIC)
" COMPONENT deb_extras EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VORMIX_DEB_NAME})
set(CPACK_PACKAGE_VENDOR "Vormix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORMIX_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Lines of at most 80 characters; CPack indents them for the control file.
set(CPACK_PACKAGE_DESCRIPTION [[
A small desktop window that installs the Vormix VR Viewer on an Oculus Quest
headset connected by USB, or removes it again, and shows each step in a log.
It talks to the headset through Debian's adb client; the headset must be in
developer mode and allow USB debugging from this computer.

The program and the viewer package it installs live in
/opt/vormix-oculus-quest; the command vormix-oculus-quest and a menu entry
start it.]])
# Everything the ordinary install lays out, then the extras for Debian, in one package.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb_extras;/")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${VORMIX_DEB_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VORMIX_DEB_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libexec/adb links to Debian's adb. The libraries the program links (zlib, Qt) come from
# SHLIBDEPS with their versions; named here too, they would stand twice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adb")
# The package's own udev rule gives the user at the seat the headset; these rules cover other
# Android devices, for a user in the plugdev group.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS android-sdk-platform-tools-common)
# Apply the udev rule to a headset that is plugged in already, and take it back on removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pkg_src}/postinst ${_pkg_src}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
