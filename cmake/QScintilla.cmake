# The editor widget, built from QScintilla's source release (Debian's tarball, checked by its
# hash) with our changes to Scintilla applied: Debian's shared library lays a very long line out
# whole on every change of it. FETCHCONTENT_SOURCE_DIR_QSCINTILLA points at an unpacked, already
# patched tree instead (offline builds, work on the patches).
include(FetchContent)

set(_qsci_patches
    "${CMAKE_CURRENT_SOURCE_DIR}/third_party/qscintilla/long-lines.patch")
# A changed patch gets a fresh tree: FetchContent patches only once per source directory, and
# CMake runs again when a patch changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qsci_patches})
set(_qsci_patch_hash "")
foreach(_patch IN LISTS _qsci_patches)
    file(SHA256 "${_patch}" _hash)
    string(APPEND _qsci_patch_hash "${_hash}")
endforeach()
string(SHA256 _qsci_patch_hash "${_qsci_patch_hash}")
string(SUBSTRING "${_qsci_patch_hash}" 0 12 _qsci_patch_hash)

set(_qsci_patch_command)
foreach(_patch IN LISTS _qsci_patches)
    list(APPEND _qsci_patch_command COMMAND patch -p1 --forward --quiet -i "${_patch}")
endforeach()
list(POP_FRONT _qsci_patch_command)

FetchContent_Declare(qscintilla
    URL http://deb.debian.org/debian/pool/main/q/qscintilla2/qscintilla2_2.13.3+dfsg.orig.tar.gz
        https://snapshot.debian.org/archive/debian/20250520T000000Z/pool/main/q/qscintilla2/qscintilla2_2.13.3+dfsg.orig.tar.gz
    URL_HASH SHA256=ac0ad6e9fe452b56d8b6fd887a685edde4494b76ce40535a13073bcd45befdf1
    DOWNLOAD_DIR "${CMAKE_BINARY_DIR}/_deps/downloads"
    SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/qscintilla-${_qsci_patch_hash}"
    PATCH_COMMAND ${_qsci_patch_command})
FetchContent_MakeAvailable(qscintilla)
set(_qsci "${qscintilla_SOURCE_DIR}")

find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
file(GLOB _qsci_sources CONFIGURE_DEPENDS
    "${_qsci}/src/*.cpp" "${_qsci}/scintilla/src/*.cpp" "${_qsci}/scintilla/lexlib/*.cpp"
    "${_qsci}/scintilla/lexers/*.cpp")
list(FILTER _qsci_sources EXCLUDE REGEX "MacPasteboardMime\\.cpp$")
file(GLOB _qsci_headers CONFIGURE_DEPENDS "${_qsci}/src/Qsci/*.h" "${_qsci}/src/*.h")

add_library(qscintilla STATIC ${_qsci_sources} ${_qsci_headers})
set_target_properties(qscintilla PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(qscintilla
    PUBLIC "${_qsci}/src"
    PRIVATE "${_qsci}/scintilla/include" "${_qsci}/scintilla/lexlib" "${_qsci}/scintilla/src")
target_compile_definitions(qscintilla PRIVATE SCINTILLA_QT SCI_LEXER INCLUDE_DEPRECATED_FEATURES)
# Third-party code: its warnings are not ours to fix.
target_compile_options(qscintilla PRIVATE -w)
target_link_libraries(qscintilla PUBLIC Qt6::Widgets Qt6::PrintSupport)
add_library(QScintilla::QScintilla ALIAS qscintilla)
