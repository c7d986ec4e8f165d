# Copies the text file INPUT to OUTPUT with CR LF line ends, whatever line
# ends INPUT has:  cmake -DINPUT=in -DOUTPUT=out -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
