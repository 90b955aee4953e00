# Native (Linux) build: the engine behind platform/posix, the builder, the
# harness and the unit tests.
option(SFX_SANITIZE "build with ASan and UBSan" ON)
option(SFX_FUZZ "build the libFuzzer targets (needs clang)" OFF)

set(COMMON_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(SFX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# The front end is Win32 but for the few portable pieces it shares with the
# native tests (composing the archiver's command).
file(GLOB POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
add_library(sfxengine STATIC
    ${ENGINE_SOURCES} ${IMAGE_SOURCES} ${POSIX_SOURCES} ${CMAKE_SOURCE_DIR}/platform/utf8.cpp
    ${CMAKE_SOURCE_DIR}/platform/long_path.cpp ${CMAKE_SOURCE_DIR}/ui/archiver_command.cpp ${RESOURCE_SOURCE})
target_include_directories(sfxengine PUBLIC ${CMAKE_SOURCE_DIR} ${GENERATED_DIR})
target_compile_options(sfxengine PRIVATE ${COMMON_WARNINGS})

find_package(ZLIB REQUIRED)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/sfxunzip.cpp)
    add_executable(sfxunzip ${CMAKE_SOURCE_DIR}/tools/sfxunzip.cpp)
    target_link_libraries(sfxunzip sfxengine)
    install(TARGETS sfxunzip RUNTIME DESTINATION bin)
endif()

# sfxbuild carries the stub. Where the cross compiler is installed, this
# configuration builds the stub itself, as the win32 configuration would, in a
# folder of its own; SFX_EMBED_STUB names a ready stub instead. Without either
# sfxbuild is built without a stub and needs --stub.
set(SFX_EMBED_STUB "" CACHE FILEPATH "stub for sfxbuild to carry (default: built here with mingw)")
set(EMBEDDED_STUB_SOURCE ${GENERATED_DIR}/embedded_stub.cpp)
find_program(MINGW_CXX i686-w64-mingw32-g++)
if(SFX_EMBED_STUB)
    set(STUB_TO_EMBED ${SFX_EMBED_STUB})
    set(STUB_DEPENDS ${SFX_EMBED_STUB})
elseif(MINGW_CXX)
    include(ExternalProject)
    set(STUB_TO_EMBED ${CMAKE_BINARY_DIR}/stub-win32/sfxstub.exe)
    ExternalProject_Add(stub_win32
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/stub-win32
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
                   -DCMAKE_BUILD_TYPE=MinSizeRel -DHOST_CXX=${HOST_CXX}
        BUILD_COMMAND ${CMAKE_COMMAND} --build . --target sfxstub
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${STUB_TO_EMBED}
        INSTALL_COMMAND "")
    set(STUB_DEPENDS stub_win32 ${STUB_TO_EMBED})
else()
    message(STATUS "no i686-w64-mingw32-g++: sfxbuild will carry no stub")
    set(STUB_TO_EMBED "")
    set(STUB_DEPENDS "")
endif()
add_custom_command(
    OUTPUT ${EMBEDDED_STUB_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${STUB_TO_EMBED} -DOUTPUT=${EMBEDDED_STUB_SOURCE}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_stub.cmake
    DEPENDS ${STUB_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/embed_stub.cmake
    COMMENT "Embedding the stub in sfxbuild")

# Deflate for the builder's payloads: libdeflate's strongest levels where it
# is installed, zlib otherwise.
find_path(LIBDEFLATE_INCLUDE libdeflate.h)
find_library(LIBDEFLATE_LIBRARY deflate)

file(GLOB_RECURSE SFXBUILD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sfxbuild/*.cpp)
if(SFXBUILD_SOURCES)
    find_package(Threads REQUIRED)
    add_executable(sfxbuild ${SFXBUILD_SOURCES} ${EMBEDDED_STUB_SOURCE} ${CATALOGUE_SOURCE}
        ${CMAKE_SOURCE_DIR}/engine/text.cpp
        ${CMAKE_SOURCE_DIR}/platform/utf8.cpp
        ${CMAKE_SOURCE_DIR}/engine/name_rules.cpp)
    target_include_directories(sfxbuild PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(sfxbuild ZLIB::ZLIB Threads::Threads)
    if(LIBDEFLATE_INCLUDE AND LIBDEFLATE_LIBRARY)
        target_compile_definitions(sfxbuild PRIVATE SFX_HAVE_LIBDEFLATE)
        target_include_directories(sfxbuild PRIVATE ${LIBDEFLATE_INCLUDE})
        target_link_libraries(sfxbuild ${LIBDEFLATE_LIBRARY})
    else()
        message(STATUS "no libdeflate: sfxbuild compresses with zlib")
    endif()
    # Entries in bzip2, LZMA, xz, Zstandard and PPMd are decoded with libarchive
    # and packed again; without it sfxbuild refuses them.
    find_path(LIBARCHIVE_INCLUDE archive.h)
    find_library(LIBARCHIVE_LIBRARY archive)
    if(LIBARCHIVE_INCLUDE AND LIBARCHIVE_LIBRARY)
        target_compile_definitions(sfxbuild PRIVATE SFX_HAVE_LIBARCHIVE)
        target_include_directories(sfxbuild PRIVATE ${LIBARCHIVE_INCLUDE})
        target_link_libraries(sfxbuild ${LIBARCHIVE_LIBRARY})
    else()
        message(STATUS "no libarchive: sfxbuild cannot convert methods other than stored and Deflate")
    endif()
    install(TARGETS sfxbuild RUNTIME DESTINATION bin)
endif()

if(SFX_FUZZ)
    file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
    foreach(src ${FUZZ_SOURCES})
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} sfxengine ZLIB::ZLIB)
    endforeach()
    # The builder's reader is fuzzed with the builder's own sources and
    # libraries (its main aside: the one main.cpp at the top of tools/sfxbuild).
    if(TARGET fuzz_zip_reader)
        list(FILTER SFXBUILD_SOURCES EXCLUDE REGEX "/tools/sfxbuild/main\\.cpp$")
        find_package(Threads REQUIRED)
        target_sources(fuzz_zip_reader PRIVATE ${SFXBUILD_SOURCES} ${EMBEDDED_STUB_SOURCE} ${CATALOGUE_SOURCE})
        target_link_libraries(fuzz_zip_reader Threads::Threads)
        if(LIBDEFLATE_INCLUDE AND LIBDEFLATE_LIBRARY)
            target_compile_definitions(fuzz_zip_reader PRIVATE SFX_HAVE_LIBDEFLATE)
            target_link_libraries(fuzz_zip_reader ${LIBDEFLATE_LIBRARY})
        endif()
        if(LIBARCHIVE_INCLUDE AND LIBARCHIVE_LIBRARY)
            target_compile_definitions(fuzz_zip_reader PRIVATE SFX_HAVE_LIBARCHIVE)
            target_link_libraries(fuzz_zip_reader ${LIBARCHIVE_LIBRARY})
        endif()
    endif()
    target_compile_options(sfxengine PRIVATE -fsanitize=fuzzer-no-link)
else()
    enable_testing()
    find_package(GTest REQUIRED)
    file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
    if(UNIT_SOURCES)
        add_executable(unit_tests ${UNIT_SOURCES})
        target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
        target_link_libraries(unit_tests sfxengine GTest::gtest GTest::gtest_main ZLIB::ZLIB)
        if(TARGET sfxunzip)
            add_dependencies(unit_tests sfxunzip)   # the harness is run by its own tests
        endif()
        target_compile_definitions(unit_tests PRIVATE
            SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SFX_BINARY_DIR="${CMAKE_BINARY_DIR}")
        include(GoogleTest)
        gtest_discover_tests(unit_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
    endif()
endif()

# Benchmark tools, built in every native configuration but only meaningful
# without the sanitizers (bench/run makes its own build).
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp AND NOT SFX_FUZZ)
    add_executable(inflate_bench ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
    target_link_libraries(inflate_bench sfxengine ZLIB::ZLIB)
    if(LIBDEFLATE_INCLUDE AND LIBDEFLATE_LIBRARY)
        # The fastest decoder we know of, as a peer in the decoder pair.
        target_compile_definitions(inflate_bench PRIVATE SFX_HAVE_LIBDEFLATE)
        target_include_directories(inflate_bench PRIVATE ${LIBDEFLATE_INCLUDE})
        target_link_libraries(inflate_bench ${LIBDEFLATE_LIBRARY})
    endif()
endif()
