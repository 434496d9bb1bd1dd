# The command line may include, of device/, only the headers of plain data types and of pure
# functions: the include path reaches all of device/ through packages/, so the sources themselves
# are read.
cmake_policy(SET CMP0057 NEW)
set(_plain_data headsetfacts.h headsetgauges.h headsetstatus.h devicelines.h devicekind.h
                outsidetext.h)
file(GLOB _device_headers RELATIVE ${SOURCE_DIR}/device ${SOURCE_DIR}/device/*.h)
file(GLOB _cli_sources ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp)
if(NOT _cli_sources OR NOT _device_headers)
    message(FATAL_ERROR "the check sees no sources in ${SOURCE_DIR}")
endif()
foreach(_source IN LISTS _cli_sources)
    file(STRINGS ${_source} _includes REGEX "^#include \"[^\"]+\"")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _header "${_line}")
        if(_header IN_LIST _device_headers AND NOT _header IN_LIST _plain_data)
            message(FATAL_ERROR "${_source} includes ${_header} of device/: the command line uses "
                                "only device/'s plain data types (${_plain_data})")
        endif()
    endforeach()
endforeach()
