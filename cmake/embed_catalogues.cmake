# Writes the gettext catalogues under translations/ as C++ data for sfxbuild
# to carry: each LL.po under its code, and palvix.pot, the template.
#   cmake -DSOURCE_DIR=translations -DOUTPUT=builtin_catalogues.cpp -P embed_catalogues.cmake
# sfxbuild reads them with the same reader as a catalogue given with
# --language-file; nothing is parsed here.
file(GLOB catalogues ${SOURCE_DIR}/*.po)
list(SORT catalogues)

function(byte_array path out_bytes out_size)
    file(READ ${path} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    set(${out_bytes} "${bytes}" PARENT_SCOPE)
    set(${out_size} ${size} PARENT_SCOPE)
endfunction()

set(arrays "")
set(table "")
set(count 0)
foreach(path ${catalogues})
    get_filename_component(code ${path} NAME_WE)
    byte_array(${path} bytes size)
    string(APPEND arrays "static const uint8_t catalogue${count}[] = {\n${bytes}\n};\n")
    string(APPEND table "    {\"${code}\", catalogue${count}, ${size}},\n")
    math(EXPR count "${count} + 1")
endforeach()
byte_array(${SOURCE_DIR}/palvix.pot bytes size)

file(WRITE ${OUTPUT}.new "// Generated from translations/ by cmake/embed_catalogues.cmake.
#include \"tools/sfxbuild/image/builtin_catalogues.h\"
${arrays}static const uint8_t templateBytes[] = {
${bytes}
};
const BuiltinCatalogue builtinCatalogues[] = {
${table}};
const size_t builtinCatalogueCount = ${count};
const BuiltinCatalogue builtinTemplate = {\"palvix\", templateBytes, ${size}};
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
