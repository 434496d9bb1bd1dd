# Builds the placeholder Vormix VR Viewer package that is shipped in Resources/: a signed APK with
# no code, from the manifest and label string in Resources/apk/, using Debian's Android build tools.

set(VORMIX_VIEWER_APK ${CMAKE_BINARY_DIR}/VormixVRViewer.apk PARENT_SCOPE)
set(VORMIX_VIEWER_APK ${CMAKE_BINARY_DIR}/VormixVRViewer.apk)

function(_vormix_require_tool var name package)
    find_program(${var} ${name} DOC "${name}, used to build the placeholder viewer package")
    if(NOT ${var})
        message(FATAL_ERROR "${name} not found: install Debian's package ${package}")
    endif()
endfunction()
_vormix_require_tool(VORMIX_AAPT aapt aapt)
_vormix_require_tool(VORMIX_ZIPALIGN zipalign zipalign)
_vormix_require_tool(VORMIX_APKSIGNER apksigner apksigner)
_vormix_require_tool(VORMIX_KEYTOOL keytool openjdk-17-jre-headless)

set(VORMIX_FRAMEWORK_RES /usr/share/android-framework-res/framework-res.apk
    CACHE FILEPATH "Android framework resources that aapt links the manifest against")
if(NOT EXISTS ${VORMIX_FRAMEWORK_RES})
    message(FATAL_ERROR "${VORMIX_FRAMEWORK_RES} not found: install Debian's package android-framework-res")
endif()

set(_apk_manifest ${PROJECT_SOURCE_DIR}/Resources/apk/AndroidManifest.xml)
set(_apk_res ${PROJECT_SOURCE_DIR}/Resources/apk/res)
set(_apk_strings ${_apk_res}/values/strings.xml)
set(_apk_dir ${CMAKE_BINARY_DIR}/viewer_apk)
set(_apk_keystore ${_apk_dir}/throwaway.p12)
# Throwaway key: only proves the package is intact, so it lives in the build tree and never leaves it.
set(_apk_alias vormixviewer)
set(_apk_pass vormix-throwaway)

# No DEPENDS: the key is made once and kept, so rebuilt packages keep the same signer.
add_custom_command(
    OUTPUT ${_apk_keystore}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_apk_dir}
    COMMAND ${VORMIX_KEYTOOL} -genkeypair -noprompt -keystore ${_apk_keystore} -storetype PKCS12
            -storepass ${_apk_pass} -keypass ${_apk_pass} -alias ${_apk_alias}
            -keyalg RSA -keysize 2048 -validity 10000 -dname "CN=Vormix VR Viewer placeholder"
    COMMENT "Generating the throwaway signing key for the viewer package"
    VERBATIM)

add_custom_command(
    OUTPUT ${VORMIX_VIEWER_APK}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_apk_dir}
    COMMAND ${VORMIX_AAPT} package -f -M ${_apk_manifest} -S ${_apk_res} -I ${VORMIX_FRAMEWORK_RES}
            -F ${_apk_dir}/unsigned.apk
    COMMAND ${VORMIX_ZIPALIGN} -f 4 ${_apk_dir}/unsigned.apk ${_apk_dir}/aligned.apk
    COMMAND ${VORMIX_APKSIGNER} sign --ks ${_apk_keystore} --ks-key-alias ${_apk_alias}
            --ks-pass pass:${_apk_pass} --key-pass pass:${_apk_pass} --v4-signing-enabled false
            --out ${VORMIX_VIEWER_APK} ${_apk_dir}/aligned.apk
    DEPENDS ${_apk_manifest} ${_apk_strings} ${_apk_keystore} ${VORMIX_FRAMEWORK_RES}
    COMMENT "Building the placeholder viewer package VormixVRViewer.apk"
    VERBATIM)

add_custom_target(viewer_apk ALL DEPENDS ${VORMIX_VIEWER_APK})
