# Third-party packages come from the system (Debian packages on Linux, a prepared sysroot for the
# Windows cross build); nothing is vendored.
find_package(nlohmann_json 3.10 REQUIRED)
if(CMAKE_CROSSCOMPILING)
  # The Windows prefix (scripts/windows/setup.sh) has RE2's CMake package; the target keeps the name
  # that pkg-config gives it on Linux.
  find_package(re2 CONFIG REQUIRED)
  add_library(PkgConfig::RE2 INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
endif()

if(QS_BACKEND STREQUAL "gtk")
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  # Tray icons: StatusNotifierItem over D-Bus.
  pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
endif()

if(QS_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
