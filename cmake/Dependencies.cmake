# Third-party packages come from the system (Debian packages on Linux, a prepared sysroot for the
# Windows cross build); nothing is vendored.
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

if(QS_BACKEND STREQUAL "gtk")
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()

if(QS_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
