# What the dynamic linker loads for the program: Qt Network and, through it, Kerberos and GSSAPI
# cost memory and start-up time though nothing in the program needs them.
# Usage: cmake -DPROGRAM=path/to/VormixOculusQuest -P program_libraries.cmake
if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "no program at '${PROGRAM}'")
endif()
execute_process(COMMAND ldd "${PROGRAM}" OUTPUT_VARIABLE _loaded ERROR_VARIABLE _error
                RESULT_VARIABLE _result)
# The check must see the libraries at all: Qt Core is always among them.
if(NOT _result EQUAL 0 OR NOT _loaded MATCHES "libQt5Core\\.so")
    message(FATAL_ERROR "ldd gave no libraries for ${PROGRAM}: ${_error}${_loaded}")
endif()
if(_loaded MATCHES "(libQt5Network[^ \t\n]*)")
    message(FATAL_ERROR "${PROGRAM} loads ${CMAKE_MATCH_1}:\n${_loaded}")
endif()
message(STATUS "${PROGRAM} loads no Qt Network")
