# The include rule of the program folders (shell, files, acquisition, waveform, toolkit,
# printing): a file there includes the C++ standard library, the program's own headers and
# the platform's public headers (the PC the program is written for), nothing else: no POSIX
# or other system header, no platform internal. Run at every build (target
# tarvik_include_check) and by ctest (IncludeRule); a breach stops the build and names the
# file, the line and the header.
#
#   cmake -DSOURCE_DIR=<tree> -P tools/check_includes.cmake
#
# Exceptions, each with the reason it stands:
#   files/config.cpp: <sys/stat.h>        the writer tells whether a file was replaced
#   files/safe_file.cpp: <fcntl.h> <sys/stat.h> <unistd.h> <signal.h>
#                                         writing a file beside the old one and renaming it
#                                         over it, with the data on the disk first; telling
#                                         whether the writer of a leftover is still running
#   files/text_file.cpp: <fcntl.h> <sys/stat.h> <unistd.h>
#                                         only a regular file is opened, without waiting
#                                         (a FIFO or a device would hold the open or the read)
#   acquisition/engine.cpp: <immintrin.h> the pause hint of the capture loops' busy waits
#   shell/tarvik_main.cpp: "platform/host/host.h" "platform/sdl/sdl_presenter.h"
#                                         the executable's main starts the machine and
#                                         registers the window
set(exceptions
    "files/config.cpp:<sys/stat.h>"
    "files/safe_file.cpp:<fcntl.h>" "files/safe_file.cpp:<sys/stat.h>"
    "files/safe_file.cpp:<unistd.h>" "files/safe_file.cpp:<signal.h>"
    "files/text_file.cpp:<fcntl.h>" "files/text_file.cpp:<sys/stat.h>"
    "files/text_file.cpp:<unistd.h>"
    "acquisition/engine.cpp:<immintrin.h>"
    "shell/tarvik_main.cpp:\"platform/host/host.h\""
    "shell/tarvik_main.cpp:\"platform/sdl/sdl_presenter.h\"")

# The platform's public headers, its runtime room: the console, graphics, DOS services,
# ports and the capture loops' port readers, printer and the 1-based array.
set(platform_public runtime/crt.h runtime/dos.h runtime/graph.h runtime/indexed_array.h
    runtime/ports.h runtime/port_reader.h runtime/printer.h)

set(standard_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar
    cwchar cwctype deque exception execution filesystem format forward_list fstream
    functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
    limits list locale map memory memory_resource mutex new numbers numeric optional ostream
    queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
    source_location span sstream stack stdexcept stop_token streambuf string string_view
    syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector version)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_includes: SOURCE_DIR not set")
endif()
set(breaches "")
foreach(folder shell files acquisition waveform toolkit printing)
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp
         ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.inc)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"][^>\"]+[>\"])")
                continue()
            endif()
            set(header ${CMAKE_MATCH_1})
            set(bad FALSE)
            if(header MATCHES "^<(.*)>$")
                list(FIND standard_headers ${CMAKE_MATCH_1} known)
                if(known EQUAL -1)
                    set(bad TRUE)
                endif()
            elseif(header MATCHES "^\"platform/(.*)\"$")
                list(FIND platform_public ${CMAKE_MATCH_1} known)
                if(known EQUAL -1)
                    set(bad TRUE)
                endif()
            endif()
            if(bad)
                list(FIND exceptions "${source}:${header}" excepted)
                if(excepted EQUAL -1)
                    list(APPEND breaches "${source}: ${header}")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()
if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "A program folder includes a system header or a platform internal "
                        "(see tools/check_includes.cmake):\n  ${text}")
endif()
