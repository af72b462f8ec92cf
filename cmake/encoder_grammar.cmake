# The constraint-text lexer and parser: generated from the grammars in
# engine/encoder/grammar by the ANTLR tool into the build tree, patched by
# scripts/patch_grammar.py, and compiled into the encoder library.
find_package(antlr4-runtime CONFIG REQUIRED)

set(TESMIRE_GRAMMAR_SRC ${PROJECT_SOURCE_DIR}/engine/encoder/grammar)
set(TESMIRE_GRAMMAR_OUT ${CMAKE_BINARY_DIR}/generated/encoder/grammar)
set(TESMIRE_GRAMMAR_SOURCES
    ${TESMIRE_GRAMMAR_OUT}/TLexer2.cpp ${TESMIRE_GRAMMAR_OUT}/TParser2.cpp
    ${TESMIRE_GRAMMAR_OUT}/TParser2Listener.cpp ${TESMIRE_GRAMMAR_OUT}/TParser2BaseListener.cpp)
set(TESMIRE_GRAMMAR_HEADERS
    ${TESMIRE_GRAMMAR_OUT}/TLexer2.h ${TESMIRE_GRAMMAR_OUT}/TParser2.h
    ${TESMIRE_GRAMMAR_OUT}/TParser2Listener.h ${TESMIRE_GRAMMAR_OUT}/TParser2BaseListener.h)

# Debian's generator macro calls the jar directly and fails; the tool's own
# launcher works.
add_custom_command(
  OUTPUT ${TESMIRE_GRAMMAR_SOURCES} ${TESMIRE_GRAMMAR_HEADERS} ${TESMIRE_GRAMMAR_OUT}/patched.stamp
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${TESMIRE_GRAMMAR_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESMIRE_GRAMMAR_OUT}
  COMMAND /usr/bin/antlr4 -Dlanguage=Cpp -package antlr_pp -listener -no-visitor -Xexact-output-dir
          -o ${TESMIRE_GRAMMAR_OUT} -lib ${TESMIRE_GRAMMAR_OUT}
          ${TESMIRE_GRAMMAR_SRC}/TLexer2.g4 ${TESMIRE_GRAMMAR_SRC}/TParser2.g4
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/patch_grammar.py ${TESMIRE_GRAMMAR_OUT}
  DEPENDS ${TESMIRE_GRAMMAR_SRC}/TLexer2.g4 ${TESMIRE_GRAMMAR_SRC}/TParser2.g4
          ${PROJECT_SOURCE_DIR}/scripts/patch_grammar.py
  WORKING_DIRECTORY ${TESMIRE_GRAMMAR_SRC}
  COMMENT "Generating the constraint-text lexer and parser"
  VERBATIM)

# Generated code is compiled as it comes, without the project's warnings.
set_source_files_properties(${TESMIRE_GRAMMAR_SOURCES} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")

function(tesmire_add_grammar target)
  target_sources(${target} PRIVATE ${TESMIRE_GRAMMAR_SOURCES})
  target_include_directories(${target} PUBLIC ${TESMIRE_GRAMMAR_OUT})
  target_include_directories(${target} SYSTEM PUBLIC ${ANTLR4_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC antlr4_shared)
endfunction()
