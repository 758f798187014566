# cmake -DIN=<file> -DOUT=<source> -DNAME=<identifier> -P embed.cmake
# Writes a C++ source holding the bytes of IN, unchanged, as NAME and its
# length as NAME followed by "Size", both in namespace host_peer.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}"
"// Generated from ${IN}; edit that file instead.
#include \"tools/host_peer/host_files/host_files.h\"

namespace host_peer {
// A trailing zero keeps the array non-empty for an empty file.
const unsigned char ${NAME}[] = {
    ${bytes}0x00};
const std::size_t ${NAME}Size = ${size};
}  // namespace host_peer
")
