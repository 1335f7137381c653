#!/usr/bin/env bash
# Prepares everything the Windows cross build and its tests need, and only what is missing:
#   - Debian's packages (mingw-w64 with posix threads, Wine, pefile, ...), through install-deps.sh;
#   - the WebView2 SDK, restored with the machine's dotnet CLI through tools/webview2/;
#   - a prefix of libraries built for Windows in build/windows-deps/sysroot (a link to the user's
#     cache folder, ${XDG_CACHE_HOME:-~/.cache}/quillstone/windows-deps): the nlohmann headers,
#     RE2 and libpng from Debian's source packages, GoogleTest from /usr/src/googletest;
#   - a Wine prefix in build/windows-deps/wine, without crash dialogs and without a display.
# Every step leaves a stamp; a second run finds them and returns within seconds.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$root/build/windows-deps
# What this script makes lives in the user's cache folder, outside the clone, so that another clone
# on the same machine finds it; the clone's build/windows-deps points there. Every step is trusted
# only by its stamp, written once the step has finished, so a step cut short is made again.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillstone/windows-deps
if [[ ! -e $deps && ! -L $deps ]]; then
    mkdir -p "$cache" "$root/build"
    ln -s "$cache" "$deps"
fi
sysroot=$deps/sysroot
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=2

say() { printf 'windows setup: %s\n' "$*" >&2; }
fail() { printf 'windows setup: %s\n' "$*" >&2; exit 1; }

bash "$root/scripts/install-deps.sh" --windows
mkdir -p "$sysroot" "$deps/src" "$deps/build"

# A stamp records what a step was made from (versions, the toolchain file); a change redoes the step.
toolchain_sum="$(sha256sum "$toolchain" | cut -c1-16) MinSizeRel"
stamp_ok() { [[ -f $sysroot/.stamp-$1 && "$(cat "$sysroot/.stamp-$1")" == "$2" ]]; }
stamp_set() { printf '%s' "$2" > "$sysroot/.stamp-$1"; }

# --- WebView2 SDK -------------------------------------------------------------------------------
webview2_sdk() {
    local project=$root/tools/webview2/webview2-sdk.csproj version
    version=$(sed -n 's:.*<QsWebView2Version>\(.*\)</QsWebView2Version>.*:\1:p' "$project")
    [[ -n $version ]] || fail "no WebView2 version in $project"
    stamp_ok webview2 "$version v3" && return
    command -v dotnet >/dev/null || fail "the dotnet CLI is missing; it restores the WebView2 SDK"
    say "restoring the WebView2 SDK $version"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
        dotnet restore "$project" --nologo -v quiet \
        -p:QsPackagesFolder="$deps/nuget/" -p:MSBuildProjectExtensionsPath="$deps/webview2-obj/"
    local package=$deps/nuget/microsoft.web.webview2/$version
    [[ -f $package/build/native/include/WebView2.h ]] || fail "the restored package lacks WebView2.h"
    mkdir -p "$sysroot/include/webview2" "$sysroot/bin" "$sysroot/share/webview2"
    cp "$package/build/native/include/WebView2.h" "$sysroot/include/webview2/"
    # WebView2.h includes <EventToken.h>; mingw-w64 ships it as eventtoken.h.
    printf '#include <eventtoken.h>\n' > "$sysroot/include/webview2/EventToken.h"
    cp "$package/build/native/x64/WebView2Loader.dll" "$sysroot/bin/"
    cp "$package/LICENSE.txt" "$sysroot/share/webview2/"
    # The runtime version this SDK targets, which the environment options report; it is written in
    # the SDK's options helper, a header the program does not include.
    sed -n 's/^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"\([0-9.]*\)".*/\1/p' \
        "$package/build/native/include/WebView2EnvironmentOptions.h" > "$sysroot/share/webview2/target-version.txt"
    [[ -s $sysroot/share/webview2/target-version.txt ]] || fail "the SDK names no target runtime version"
    stamp_set webview2 "$version v3"
}

# --- nlohmann headers: a folder that holds only them, never the host's /usr/include -------------
nlohmann_headers() {
    local version
    version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
    stamp_ok nlohmann "$version" && return
    say "copying the nlohmann headers $version"
    rm -rf "$sysroot/include/nlohmann" "$sysroot/share/cmake/nlohmann_json"
    mkdir -p "$sysroot/include" "$sysroot/share/cmake"
    cp -a /usr/include/nlohmann "$sysroot/include/"
    # Its CMake package finds the headers relative to itself, so it moves along with them.
    cp -a /usr/share/cmake/nlohmann_json "$sysroot/share/cmake/"
    stamp_set nlohmann "$version"
}

# --- Debian source packages, through a private apt state --------------------------------------
# The machine's own apt sources name where packages come from; the same entries with the type
# deb-src serve the source packages. Nothing in the system's apt configuration is changed.
apt_options=()
prepare_source_lists() {
    ((${#apt_options[@]})) && return
    local conf=$deps/apt
    mkdir -p "$conf/sources.list.d" "$conf/lists/partial" "$conf/cache/archives/partial"
    rm -f "$conf/sources.list.d/"*
    local f found=0
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] || continue
        grep -qE '^Types:.*\bdeb\b' "$f" || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$conf/sources.list.d/$(basename "$f")"
        found=1
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        if grep -qE '^[[:space:]]*deb[[:space:]]' "$f"; then
            sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$conf/sources.list.d/$(basename "$f" .list).list"
            found=1
        fi
    done
    ((found)) || fail "no apt source entries found to derive source entries from"
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$conf/sources.list.d"
                 -o "Dir::State::Lists=$conf/lists" -o "Dir::Cache=$conf/cache"
                 -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    say "updating the source package lists"
    apt-get "${apt_options[@]}" -qq update
}

# Unpacks source package $1 into build/windows-deps/src and sets source_dir to its folder. The
# newest version whose files can be fetched wins (a mirror may list a version before it serves it).
source_dir=
fetch_source() {
    local package=$1
    source_dir=$(find "$deps/src" -maxdepth 1 -type d -name "$package-*" | sort -V | tail -n1)
    [[ -n $source_dir ]] && return
    prepare_source_lists
    local versions version
    versions=$(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -Vru)
    [[ -n $versions ]] || fail "apt knows no source package $package"
    for version in $versions; do
        say "fetching the source of $package $version"
        if (cd "$deps/src" && apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
            source_dir=$(find "$deps/src" -maxdepth 1 -type d -name "$package-*" | sort -V | tail -n1)
            [[ -n $source_dir ]] && return
        fi
        rm -f "$deps/src/${package}_"*
    done
    fail "no version of the source package $package could be fetched"
}

cross_cmake_install() {
    local name=$1 source=$2
    shift 2
    rm -rf "$deps/build/$name"
    cmake -S "$source" -B "$deps/build/$name" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQS_WINDOWS_SYSROOT="$sysroot" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$sysroot" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
    cmake --install "$deps/build/$name" >/dev/null
}

# RE2 logs through std::ostringstream (util/logging.h) and defines StringPiece's operator<< among
# StringPiece's other members. In a statically linked executable either one brings in the C++
# library's iostreams and with them every locale facet, hundreds of kilobytes. RE2 is built from a
# copy of its source with a logging header that does without iostreams (scripts/windows/re2/
# logging.h: the same checks, the same text on stderr, abort() after a fatal one), and with the
# operator in a file of its own, so that only a program that uses it links it.
re2_library() {
    fetch_source re2
    local source=$source_dir key
    key="$(basename "$source") $toolchain_sum no-iostreams $(sha256sum "$root/scripts/windows/re2/logging.h" | cut -c1-16)"
    stamp_ok re2 "$key" && return
    say "regenerating RE2's tables from Debian's unicode-data"
    # The generators need Debian's python3 (with six) and perl, whatever else is first on PATH.
    PATH=/usr/bin:/bin make -C "$source" -s REBUILD_TABLES=1 \
        re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
    local copy=$deps/build/re2-source
    rm -rf "$copy"
    cp -a "$source" "$copy"
    cp "$root/scripts/windows/re2/logging.h" "$copy/util/logging.h"
    sed -i '/^std::ostream& operator<<(std::ostream& o, const StringPiece& p) {$/,/^}$/d' "$copy/re2/stringpiece.cc"
    ! grep -q 'operator<<' "$copy/re2/stringpiece.cc" || fail "StringPiece's operator<< did not move"
    cat > "$copy/re2/stringpiece_ostream.cc" <<'CC'
#include <ostream>

#include "re2/stringpiece.h"

namespace re2 {

std::ostream& operator<<(std::ostream& o, const StringPiece& p) {
  o.write(p.data(), p.size());
  return o;
}

}  // namespace re2
CC
    sed -i 's|^    re2/stringpiece\.cc$|&\n    re2/stringpiece_ostream.cc|' "$copy/CMakeLists.txt"
    grep -q 'stringpiece_ostream\.cc' "$copy/CMakeLists.txt" || fail "RE2's CMakeLists.txt lists no stringpiece.cc"
    say "building RE2 for Windows"
    cross_cmake_install re2 "$copy" -DRE2_BUILD_TESTING=OFF
    stamp_set re2 "$key"
}

libpng_library() {
    fetch_source libpng1.6
    local source=$source_dir key
    key="$(basename "$source") $toolchain_sum"
    stamp_ok libpng "$key" && return
    say "building libpng for Windows"
    cross_cmake_install libpng "$source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON
    stamp_set libpng "$key"
}

googletest_library() {
    local version key
    version=$(dpkg-query -W -f='${Version}' googletest)
    key="$version $toolchain_sum"
    stamp_ok googletest "$key" && return
    say "building GoogleTest $version for Windows"
    cross_cmake_install googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    stamp_set googletest "$key"
}

# --- Wine prefix ------------------------------------------------------------------------------
wine_prefix() {
    local prefix=$deps/wine
    local key
    key="$(dpkg-query -W -f='${Version}' wine) v1"
    stamp_ok wine "$key" && return
    say "creating the Wine prefix"
    rm -rf "$prefix"
    # Mono and Gecko are not needed and would be offered for download.
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wine wineboot --init \
        >/dev/null 2>&1
    local reg=$deps/wine-settings.reg
    # No display at all: the null graphics driver keeps windows, sizes and messages without X.
    # A crash must end the process, not wait in a debugger dialog nobody will close.
    cat > "$reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Auto"="1"
"Debugger"="-"
REG
    WINEPREFIX=$prefix WINEDEBUG=-all wine regedit /S "$(winepath_of "$prefix" "$reg")" >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w
    stamp_set wine "$key"
}

winepath_of() { WINEPREFIX=$1 WINEDEBUG=-all wine winepath -w "$2" 2>/dev/null | tr -d '\r'; }

webview2_sdk
nlohmann_headers
re2_library
libpng_library
googletest_library
wine_prefix
say "ready (sysroot $sysroot)"
