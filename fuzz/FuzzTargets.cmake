# The fuzz targets, each with what it needs besides the core: the fuzz build links them to
# libFuzzer, the test build to fuzz/ReplayMain.cpp to run their kept corpora.
file(GLOB QUENDRIL_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Fuzz.cpp)

# The archive extraction and the frame another launch sends over the instance socket live in
# the application but need only QtCore (and libarchive), so the core-only builds compile those
# files into their targets.
function(quendril_fuzz_executable target source)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${target} ${source} ${ARGN})
    target_link_libraries(${target} PRIVATE QuendrilCore)
    if(name STREQUAL "UpdateArchiveFuzz")
        find_package(LibArchive REQUIRED)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/QuendrilPad/updates/UpdateArchive.cpp)
        target_link_libraries(${target} PRIVATE LibArchive::LibArchive)
    elseif(name STREQUAL "InstanceMessageFuzz")
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/QuendrilPad/shell/InstanceMessage.cpp)
    endif()
endfunction()
