#!/usr/bin/env bash
# Builds the packages a user installs, into build/packages/, and prints each one's size and SHA-256:
#   quillstone-VERSION-windows-x64-setup.exe     the Windows installer (NSIS; per user, no administrator)
#   quillstone-VERSION-windows-x64-portable.zip  the Windows program, its WebView2 loader, licence notices
#   quillstone_VERSION_ARCH.deb                  the Linux package
#
#   scripts/package.sh [--deb] [--windows]   only those packages (both when neither is given)
#
# The programs come from the presets the tests use (ci for Linux, windows for the cross build); only
# the program targets are built here. Two runs from one commit give the same bytes: every time stamp
# in the packages is SOURCE_DATE_EPOCH, which is the commit's time unless it is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

want_deb=0 want_windows=0
for option in "$@"; do
    case "$option" in
        --deb) want_deb=1 ;;
        --windows) want_windows=1 ;;
        *) echo "package.sh: unknown option $option" >&2; exit 2 ;;
    esac
done
((want_deb || want_windows)) || want_deb=1 want_windows=1

fail() { printf 'package.sh: %s\n' "$*" >&2; exit 1; }

version=$(sed -n 's/^project(quillstone VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in CMakeLists.txt"
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
        fail "not a git checkout: set SOURCE_DATE_EPOCH to the release's time"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

bash scripts/install-deps.sh --package
python=/usr/bin/python3

out=$root/build/packages
work=$root/build/package-work
mkdir -p "$out"
rm -rf "$work"
mkdir -p "$work"
built=()

# Every file and folder under $1 gets the release's time.
stamp_tree() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# One licence section of the notices: a heading, then the text of file $2.
notice() {
    local heading=$1 file=$2
    [[ -s $file ]] || fail "no licence text in $file"
    printf '\n%s\n%s\n\n' "$heading" "$(printf '%*s' "${#heading}" '' | tr ' ' '=')"
    cat "$file"
}

# --- Linux ---------------------------------------------------------------------------------------
build_deb() {
    cmake --preset ci >/dev/null
    cmake --build --preset ci --target quillstone -j "$(nproc)"

    local stage=$work/deb arch
    arch=$(dpkg --print-architecture)
    install -D -m 0755 build/ci/src/quillstone "$stage/usr/bin/quillstone"
    # As Debian's own packages are stripped (dh_strip): no debug information, no compiler notes.
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/quillstone"
    install -D -m 0644 packaging/linux/com.quillstone.app.desktop \
        "$stage/usr/share/applications/com.quillstone.app.desktop"
    install -D -m 0644 packaging/linux/com.quillstone.app.metainfo.xml \
        "$stage/usr/share/metainfo/com.quillstone.app.metainfo.xml"
    # The bundle's icon set, in the hicolor theme under the application's identifier.
    local size file
    for size in 32 128 256; do
        case $size in
            32) file=32x32.png ;;
            128) file=128x128.png ;;
            256) file=128x128@2x.png ;;
        esac
        install -D -m 0644 "resources/icons/$file" \
            "$stage/usr/share/icons/hicolor/${size}x${size}/apps/com.quillstone.app.png"
    done
    install -D -m 0644 packaging/linux/copyright "$stage/usr/share/doc/quillstone/copyright"
    gzip -9n < packaging/linux/changelog > "$stage/usr/share/doc/quillstone/changelog.gz"
    chmod 0644 "$stage/usr/share/doc/quillstone/changelog.gz"

    # Depends: what the program's shared libraries need, as dpkg-shlibdeps works it out from the
    # system's shlibs and symbols files. It reads debian/control of the folder it runs in.
    mkdir -p "$work/shlibs/debian"
    printf 'Source: quillstone\n\nPackage: quillstone\nArchitecture: any\n' > "$work/shlibs/debian/control"
    local depends
    depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$stage/usr/bin/quillstone" 2>"$work/shlibdeps.log" |
        sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; fail "dpkg-shlibdeps failed"; }
    [[ -n $depends ]] || fail "dpkg-shlibdeps found no dependencies"

    # Installed-Size as dpkg-gencontrol counts it: KiB of each file, rounded up, and 1 for a folder.
    local installed_size
    installed_size=$(find "$stage" -mindepth 1 \( -type f -printf '%s\n' -o -type d -printf '1024\n' \) |
        awk '{ total += int(($1 + 1023) / 1024) } END { print total }')
    mkdir -p "$stage/DEBIAN"
    local control
    control=$(<packaging/linux/control.in)
    control=${control//@VERSION@/"$version"}
    control=${control//@ARCH@/"$arch"}
    control=${control//@INSTALLED_SIZE@/"$installed_size"}
    control=${control//@DEPENDS@/"$depends"}
    printf '%s\n' "$control" > "$stage/DEBIAN/control"
    (cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
    chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
    find "$stage" -type d -exec chmod 0755 {} +
    stamp_tree "$stage"

    local deb=$out/quillstone_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
    built+=("$deb")
}

# --- Windows -------------------------------------------------------------------------------------
build_windows() {
    bash scripts/windows/setup.sh
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target quillstone -j "$(nproc)"

    local deps=$root/build/windows-deps stage=$work/windows
    local re2 libpng webview2
    re2=$(find "$deps/src" -maxdepth 1 -type d -name 're2-*' | sort -V | tail -n1)
    libpng=$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | sort -V | tail -n1)
    [[ -n $re2 && -n $libpng ]] || fail "the sources of RE2 and libpng are missing (scripts/windows/setup.sh)"
    webview2=$(sed -n 's:.*<QsWebView2Version>\(.*\)</QsWebView2Version>.*:\1:p' tools/webview2/webview2-sdk.csproj)
    mkdir -p "$stage"
    cp build/windows/src/quillstone.exe build/windows/src/WebView2Loader.dll "$stage/"
    cp resources/icons/icon.ico "$stage/"

    # The licence notices of everything in the two files that ship, the program being linked
    # statically: the libraries, the compiler's run-time libraries, and the WebView2 loader.
    local pkgver
    pkgver() { dpkg-query -W -f='${Version}' "$1"; }
    sed -n '/^ *Copyright (C) 1995-/,/\*\//p' /usr/x86_64-w64-mingw32/include/zlib.h | sed 's/\*\/$//' \
        > "$work/zlib-licence.txt"
    {
        printf 'Velk AI助手网页版 %s for Windows (quillstone.exe, WebView2Loader.dll)\r\n' "$version"
        printf '\nquillstone.exe contains the libraries below; WebView2Loader.dll is the WebView2 SDK loader.\n'
        printf 'The licence of each follows.\n'
        notice "RE2 ${re2##*/re2-} (regular expressions)" "$re2/LICENSE"
        notice "libpng ${libpng##*/libpng1.6-} (PNG images)" "$libpng/LICENSE"
        notice "zlib $(pkgver libz-mingw-w64-dev) (compression, used by libpng)" "$work/zlib-licence.txt"
        notice "nlohmann-json $(pkgver nlohmann-json3-dev) (JSON)" /usr/share/doc/nlohmann-json3-dev/copyright
        notice "mingw-w64 $(pkgver mingw-w64-common) (C run time and winpthreads)" \
            /usr/share/doc/mingw-w64-common/copyright
        notice "GCC $(pkgver gcc-mingw-w64-x86-64-posix-runtime) run-time libraries (libstdc++, libgcc)" \
            /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
        notice "Microsoft Edge WebView2 SDK $webview2: WebView2Loader.dll" "$deps/sysroot/share/webview2/LICENSE.txt"
    } | sed 's/\r$//; s/$/\r/' > "$stage/THIRD-PARTY-NOTICES.txt"
    stamp_tree "$stage"

    # The portable zip: one folder with the program, its loader and the notices.
    local zip=$out/quillstone-${version}-windows-x64-portable.zip
    "$python" - "$stage" "$zip" "quillstone-$version" <<'PY'
import os, sys, time, zipfile
stage, target, folder = sys.argv[1:]
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip times start in 1980
with zipfile.ZipFile(target + ".part", "w") as z:
    for name in ["quillstone.exe", "WebView2Loader.dll", "THIRD-PARTY-NOTICES.txt"]:
        entry = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
        entry.create_system = 0  # FAT attributes, as Windows' own zips have; no owner or mode
        entry.external_attr = 0x20  # "archive"
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(entry, f.read(), compresslevel=9)
os.replace(target + ".part", target)
PY
    built+=("$zip")

    local setup=$out/quillstone-${version}-windows-x64-setup.exe
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
        packaging/windows/quillstone.nsi
    built+=("$setup")
}

if ((want_windows)); then build_windows; fi
if ((want_deb)); then build_deb; fi

printf '\nPackages in %s (SOURCE_DATE_EPOCH=%s):\n' "$out" "$SOURCE_DATE_EPOCH"
for package in "${built[@]}"; do
    printf '  %-44s %10s bytes  sha256 %s\n' "$(basename "$package")" "$(stat -c %s "$package")" \
        "$(sha256sum "$package" | cut -d' ' -f1)"
done
