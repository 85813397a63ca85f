# Writes the text file INPUT to OUTPUT as a C++ raw string literal, so that a script kept as a
# real file is compiled into the program: `-DINPUT=... -DOUTPUT=... -P embed_text.cmake`.
file(READ "${INPUT}" content)
string(FIND "${content}" ")EMBED\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string's closing marker")
endif()
file(WRITE "${OUTPUT}.tmp" "R\"EMBED(${content})EMBED\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
