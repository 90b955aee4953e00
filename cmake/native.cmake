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
    ${ENGINE_SOURCES} ${IMAGE_SOURCES} ${POSIX_SOURCES}
    ${CMAKE_SOURCE_DIR}/ui/archiver_command.cpp ${RESOURCE_SOURCE})
target_include_directories(sfxengine PUBLIC ${CMAKE_SOURCE_DIR} ${GENERATED_DIR})
target_compile_options(sfxengine PRIVATE ${COMMON_WARNINGS})

find_package(ZLIB REQUIRED)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/sfxunzip.cpp)
    add_executable(sfxunzip ${CMAKE_SOURCE_DIR}/tools/sfxunzip.cpp)
    target_link_libraries(sfxunzip sfxengine)
endif()

file(GLOB SFXBUILD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sfxbuild/*.cpp)
if(SFXBUILD_SOURCES)
    add_executable(sfxbuild ${SFXBUILD_SOURCES})
    target_include_directories(sfxbuild PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(sfxbuild ZLIB::ZLIB)
endif()

if(SFX_FUZZ)
    file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
    foreach(src ${FUZZ_SOURCES})
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} sfxengine)
    endforeach()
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
endif()
