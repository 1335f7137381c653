# cmake -DNM=<nm> -DPROGRAMS=<file;...> -P exported_code_check.cmake
# Fails when a program offers code in its dynamic symbol table: such a function would take the place
# of the libraries' own copy in every library that calls it (cmake/LocalSymbols.cmake). Data may
# appear: the linker places variables of the shared libraries (stderr, sanitizer flags) in the
# program and lists them there.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -D --defined-only ${program}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${program}")
  endif()
  # nm's code types: T/t text, W/w weak, i indirect function.
  string(REGEX MATCHALL "[^\n]* [TtWwi] [^\n]*" code "${symbols}")
  if(code)
    list(LENGTH code count)
    list(SUBLIST code 0 10 some)
    list(JOIN some "\n  " shown)
    message(FATAL_ERROR "${program} exports ${count} functions, among them:\n  ${shown}")
  endif()
  message(STATUS "${program}: no functions among its exported symbols")
endforeach()
