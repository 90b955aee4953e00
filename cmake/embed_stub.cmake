# Writes the stub's bytes as a C++ array for sfxbuild to carry.
#   cmake -DINPUT=sfxstub.exe -DOUTPUT=embedded_stub.cpp -P embed_stub.cmake
# An empty INPUT writes an empty stub: that sfxbuild then needs --stub.
if(INPUT)
    file(READ ${INPUT} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
else()
    set(size 0)
    set(bytes "0")
endif()
file(WRITE ${OUTPUT}.new "// Generated from ${INPUT} by cmake/embed_stub.cmake.
#include \"tools/sfxbuild/image/embedded_stub.h\"
const uint8_t embeddedStub[] = {
${bytes}
};
const size_t embeddedStubSize = ${size};
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
