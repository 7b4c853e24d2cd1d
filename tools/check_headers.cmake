# The headers that go together: for every folder of the program and its tools that holds
# headers (each folder is a library, acquisition/ two), one generated file that includes
# every header of that folder, and one that includes every header of the tree, compiled at
# every build (target tarvik_header_check). Two headers that cannot be included in one
# file (a name declared twice in one namespace, a namespace and a function of one name)
# fail the build there, naming both. A header added to a folder is picked up at the next
# build (the folders are globbed with CONFIGURE_DEPENDS).
#
#   include(tools/check_headers.cmake) in the top CMakeLists.txt, after the libraries.
set(tarvik_header_roots shell files acquisition waveform toolkit printing platform tools)
set(tarvik_header_dir ${PROJECT_BINARY_DIR}/header_check)

set(tarvik_header_sources "")
set(tarvik_every_header "")
foreach(root IN LISTS tarvik_header_roots)
    file(GLOB_RECURSE root_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${root}/*.h)
    list(SORT root_headers)
    set(folders "")
    foreach(header IN LISTS root_headers)
        get_filename_component(folder ${header} DIRECTORY)
        list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    foreach(folder IN LISTS folders)
        # The presenter's headers come only where SDL2 is built.
        if(folder MATCHES "^platform/sdl" AND NOT TARGET tarvik_sdl)
            continue()
        endif()
        set(text "// Every header of ${folder}/ in one file (tools/check_headers.cmake).\n")
        foreach(header IN LISTS root_headers)
            get_filename_component(header_folder ${header} DIRECTORY)
            if(header_folder STREQUAL folder)
                string(APPEND text "#include \"${header}\"\n")
                list(APPEND tarvik_every_header ${header})
            endif()
        endforeach()
        string(REPLACE "/" "_" stem ${folder})
        file(CONFIGURE OUTPUT ${tarvik_header_dir}/${stem}.cpp CONTENT "${text}" @ONLY)
        list(APPEND tarvik_header_sources ${tarvik_header_dir}/${stem}.cpp)
    endforeach()
endforeach()
set(text "// Every header of the tree in one file (tools/check_headers.cmake).\n")
foreach(header IN LISTS tarvik_every_header)
    string(APPEND text "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${tarvik_header_dir}/every_header.cpp CONTENT "${text}" @ONLY)
list(APPEND tarvik_header_sources ${tarvik_header_dir}/every_header.cpp)

add_library(tarvik_header_check OBJECT ${tarvik_header_sources})
target_link_libraries(tarvik_header_check PRIVATE tarvik_flags)
if(TARGET tarvik_sdl)
    target_link_libraries(tarvik_header_check PRIVATE PkgConfig::SDL2)
endif()
