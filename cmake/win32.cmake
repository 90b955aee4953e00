# 32-bit Windows build: the freestanding stub, the builder as a Windows
# program, and the UI test driver that runs beside the stub under Wine.

# The stub runs on a bare Windows: no C runtime, no libstdc++, no exceptions,
# no static constructors. Its few compiler helpers come from platform/win32.
# Windows promises the stack no more than 4-byte alignment anyway, and arrays
# need no more than their elements': keeping more only pads code and data.
set(STUB_SIZE_FLAGS -mpreferred-stack-boundary=2 -malign-data=abi -fno-ident)
set(STUB_FLAGS -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -fno-builtin-printf -mno-stack-arg-probe
    -ffunction-sections ${STUB_SIZE_FLAGS}
    -Wall -Wextra -Wno-unused-parameter)

# The PE time stamp is the only part of a link that would follow the clock;
# the script fixes it, and with it the checksum, for every program built here.
set(CMAKE_C_LINKER_LAUNCHER sh ${CMAKE_SOURCE_DIR}/cmake/stamped-link.sh)
set(CMAKE_CXX_LINKER_LAUNCHER sh ${CMAKE_SOURCE_DIR}/cmake/stamped-link.sh)

file(GLOB WIN32_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp)
file(GLOB UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.cpp)

enable_language(RC)
add_executable(sfxstub WIN32
    ${ENGINE_SOURCES} ${IMAGE_SOURCES} ${WIN32_PLATFORM_SOURCES} ${CMAKE_SOURCE_DIR}/platform/utf8.cpp
    ${CMAKE_SOURCE_DIR}/platform/long_path.cpp ${UI_SOURCES} ${RESOURCE_SOURCE}
    ${CMAKE_SOURCE_DIR}/image/stub_resources.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/image/stub_resources.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/image/stub.manifest;${CMAKE_SOURCE_DIR}/image/palvix.ico"
    COMPILE_DEFINITIONS SFX_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_include_directories(sfxstub PRIVATE ${CMAKE_SOURCE_DIR} ${GENERATED_DIR})
target_compile_definitions(sfxstub PRIVATE SFX_FREESTANDING WIN32_LEAN_AND_MEAN)
# Whole-program optimisation: the stub is small enough that the compiler can
# see all of it, and inlining the many single-caller functions across files
# is what keeps it inside its 32 KiB.
target_compile_options(sfxstub PRIVATE ${STUB_FLAGS} -flto)
# Only the decoder, the CRC, the cipher and the byte source run per byte;
# everything else runs per entry or per click and is built for size alone.
file(GLOB STUB_COLD_SOURCES ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/image/*.cpp
    ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp ${CMAKE_SOURCE_DIR}/engine/archive_run.cpp
    ${CMAKE_SOURCE_DIR}/engine/local_record.cpp
    ${CMAKE_SOURCE_DIR}/engine/entry_output.cpp ${CMAKE_SOURCE_DIR}/engine/volumes.cpp
    ${CMAKE_SOURCE_DIR}/engine/paths.cpp ${CMAKE_SOURCE_DIR}/engine/text.cpp ${CMAKE_SOURCE_DIR}/platform/utf8.cpp
    ${CMAKE_SOURCE_DIR}/platform/long_path.cpp
    ${CMAKE_SOURCE_DIR}/engine/errors.cpp ${CMAKE_SOURCE_DIR}/engine/archive_file.cpp)
set_property(SOURCE ${STUB_COLD_SOURCES} TARGET_DIRECTORY sfxstub APPEND PROPERTY COMPILE_OPTIONS -Oz)
# Subsystem and OS version 4.0 so the loaders of the 95/98/NT family accept it.
# Without stack probes a frame larger than a page could step over the guard
# page, so the first 64 KiB of stack are committed up front. No relocations,
# hence a fixed image base.
target_link_options(sfxstub PRIVATE -flto ${STUB_SIZE_FLAGS} -nostdlib -nostartfiles -s -Wl,--gc-sections
    -Wl,--entry,_entryPoint@0 -Wl,--subsystem,windows:4.0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
    -Wl,--file-alignment,512 -Wl,--section-alignment,4096
    "SHELL:-Xlinker --stack -Xlinker 0x100000,0x10000"
    -Wl,--no-seh,--disable-reloc-section,--disable-dynamicbase
    -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub-layout.ld)
set_property(TARGET sfxstub APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub-layout.ld)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET sfxstub POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pack-stub-headers.py $<TARGET_FILE:sfxstub>
    VERBATIM)
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
set_target_properties(sfxstub PROPERTIES OUTPUT_NAME sfxstub SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The Windows builder carries the stub of this configuration.
set(EMBEDDED_STUB_SOURCE ${GENERATED_DIR}/embedded_stub.cpp)
add_custom_command(
    OUTPUT ${EMBEDDED_STUB_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:sfxstub> -DOUTPUT=${EMBEDDED_STUB_SOURCE}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_stub.cmake
    DEPENDS sfxstub ${CMAKE_SOURCE_DIR}/cmake/embed_stub.cmake
    COMMENT "Embedding the stub in sfxbuild.exe")

file(GLOB_RECURSE SFXBUILD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sfxbuild/*.cpp)
if(SFXBUILD_SOURCES)
    add_executable(sfxbuild ${SFXBUILD_SOURCES} ${EMBEDDED_STUB_SOURCE} ${CATALOGUE_SOURCE}
        ${CMAKE_SOURCE_DIR}/engine/text.cpp
        ${CMAKE_SOURCE_DIR}/platform/utf8.cpp ${CMAKE_SOURCE_DIR}/platform/long_path.cpp
        ${CMAKE_SOURCE_DIR}/engine/name_rules.cpp)
    target_include_directories(sfxbuild PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(sfxbuild PRIVATE /usr/i686-w64-mingw32/lib/libz.a)
    target_link_options(sfxbuild PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(sfxbuild PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

file(GLOB DRIVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/driver/*.c)
if(DRIVER_SOURCES)
    add_executable(uidriver ${DRIVER_SOURCES})
    target_link_options(uidriver PRIVATE -static -mconsole)
    target_link_libraries(uidriver PRIVATE user32 gdi32)
    set_target_properties(uidriver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# Stands in for the archiver in the Run Palvix tests: records its command line.
add_executable(recorder WIN32 ${CMAKE_SOURCE_DIR}/tests/e2e/recorder/recorder.c)
target_link_options(recorder PRIVATE -static)
set_target_properties(recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Stands in for the setup program of installer mode: records what it saw,
# ends with a chosen code, leaves children behind when asked.
add_executable(setup_probe WIN32 ${CMAKE_SOURCE_DIR}/tests/e2e/setup_probe/setup_probe.c)
target_link_options(setup_probe PRIVATE -static)
set_target_properties(setup_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Runs the meter control on its own for the end-to-end meter tests.
add_executable(meter_probe ${CMAKE_SOURCE_DIR}/tests/e2e/meter_probe/meter_probe.cpp
    ${CMAKE_SOURCE_DIR}/ui/meter.cpp ${CMAKE_SOURCE_DIR}/ui/window_position.cpp
    ${CMAKE_SOURCE_DIR}/ui/display_text.cpp)
target_include_directories(meter_probe PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(meter_probe PRIVATE -static -mconsole)
target_link_libraries(meter_probe PRIVATE user32 gdi32)
set_target_properties(meter_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The platform seam and the runtime routines, built as the stub is, checked
# one by one under Wine.
add_executable(platform_probe ${CMAKE_SOURCE_DIR}/tests/e2e/platform_probe/platform_probe.cpp
    ${WIN32_PLATFORM_SOURCES} ${CMAKE_SOURCE_DIR}/engine/text.cpp ${CMAKE_SOURCE_DIR}/platform/utf8.cpp
    ${CMAKE_SOURCE_DIR}/platform/long_path.cpp)
target_include_directories(platform_probe PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(platform_probe PRIVATE SFX_FREESTANDING WIN32_LEAN_AND_MEAN)
target_compile_options(platform_probe PRIVATE ${STUB_FLAGS})
target_link_options(platform_probe PRIVATE -nostdlib -nostartfiles -mconsole -Wl,--entry,_probeEntry@0)
target_link_libraries(platform_probe PRIVATE kernel32 user32)
set_target_properties(platform_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Changes the "disk" in a drive for the end-to-end tests of spanned sets.
add_executable(disk_changer ${CMAKE_SOURCE_DIR}/tests/e2e/disk_changer/disk_changer.c)
target_link_options(disk_changer PRIVATE -static -mconsole)
set_target_properties(disk_changer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Records the texts the stub gives its controls, however briefly they stand.
add_library(text_hook SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/text_watch/text_hook.c)
target_link_options(text_hook PRIVATE -static)
target_link_libraries(text_hook PRIVATE user32 gdi32)
set_target_properties(text_hook PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_executable(text_watch ${CMAKE_SOURCE_DIR}/tests/e2e/text_watch/text_watch.c)
target_link_options(text_watch PRIVATE -static -mconsole)
target_link_libraries(text_watch PRIVATE user32)
set_target_properties(text_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# DLLs planted beside a self-extractor for the DLL-planting tests, each under
# the name of a system DLL that the stub or the DLLs it uses may load.
foreach(planted shell32 ole32 uxtheme)
    add_library(planted_${planted} SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll/planted.c)
    target_link_options(planted_${planted} PRIVATE -nostdlib -Wl,--entry,_DllMain@12)
    target_link_libraries(planted_${planted} PRIVATE kernel32)
    set_target_properties(planted_${planted} PROPERTIES PREFIX "" OUTPUT_NAME ${planted}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted)
endforeach()

# The stub's decoder and CRC, built exactly as in the stub, against zlib in
# 32-bit code: bench/run times the pair under Wine.
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/inflate_bench32.cpp)
    add_executable(inflate_bench32 ${CMAKE_SOURCE_DIR}/bench/inflate_bench32.cpp
        ${CMAKE_SOURCE_DIR}/engine/inflate.cpp ${CMAKE_SOURCE_DIR}/engine/crc32.cpp
        ${CMAKE_SOURCE_DIR}/engine/session.cpp)
    target_include_directories(inflate_bench32 PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(inflate_bench32 PRIVATE SFX_FREESTANDING WIN32_LEAN_AND_MEAN)
    target_compile_options(inflate_bench32 PRIVATE ${STUB_FLAGS} -flto)
    target_link_options(inflate_bench32 PRIVATE -flto ${STUB_SIZE_FLAGS} -static -static-libgcc -static-libstdc++
        -mconsole)
    target_link_libraries(inflate_bench32 PRIVATE /usr/i686-w64-mingw32/lib/libz.a)
    set_target_properties(inflate_bench32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
