# qs_bind_symbols_locally(<executable>)
# Keeps every symbol of an executable out of its dynamic symbol table.
#
# GTK's link flags export all of an executable's symbols (--export-dynamic), and the linker exports
# any symbol that a linked shared library also defines, so that the executable's copy wins. For
# template code from the C++ standard library that means the libraries then run our copy instead of
# their own. JavaScriptCore (WebKitGTK, built without RTTI) defines and calls
# std::_Sp_counted_base<_S_atomic>::_M_release_last_use_cold(); under UBSan it ran our instrumented
# copy, whose vptr check finds no type information in a no-RTTI vtable and stopped the process with
# a false "invalid vptr" report when the engine released the JavaScript context that carried bridge
# replies. Nothing outside the program binds to its symbols (no plugins, no GtkBuilder handler
# lookup), so binding them all locally is right in every build, and it leaves the vptr check on for
# all of our code, which -fno-sanitize=vptr would not: the instrumented copies come from every
# object file that uses std::shared_ptr, so no narrower scope for that flag would do.
function(qs_bind_symbols_locally target)
  if(WIN32)
    return()  # PE executables export nothing unless asked to.
  endif()
  set(map ${PROJECT_SOURCE_DIR}/cmake/local_symbols.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
