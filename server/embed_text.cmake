# Turns a text file of the tree into a C++ source defining `const unsigned char NAME[]` (its bytes and a
# closing NUL), regenerated whenever the file changes. Shared by the server's build and the fuzz
# target's own build.
#   tovik_embed_text(OUT_VAR SOURCE NAME)
set(TOVIK_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text_run.cmake)
function(tovik_embed_text out_var source name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${out} -DNAME=${name} -P ${TOVIK_EMBED_TEXT_SCRIPT}
    DEPENDS ${source} ${TOVIK_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${source}")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
