#!/usr/bin/env bash
# Cross-builds the Windows host: build-win/ferrowick.exe (static, no DLL
# beside it but the system's) and the portable ZIP in build-win/.
#
# qpdf, libjpeg-turbo and zxing-cpp are built from Debian's own source
# packages, the versions this machine's Linux build uses, and cached outside
# the clone (FERROWICK_WIN_CACHE, default ~/.cache/ferrowick-win) under those
# versions, so later runs only compile the project. FERROWICK_WIN_BUILD names
# the build directory (default build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh --windows

triple=x86_64-w64-mingw32
jobs=$(nproc)
cache=${FERROWICK_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrowick-win}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
out=${FERROWICK_WIN_BUILD:-$root/build-win}
gcc_version=$($triple-g++-posix -dumpversion)

srcver() { dpkg-query -W -f='${source:Version}' "$1"; }
qpdf_ver=$(srcver libqpdf-dev)
jpeg_ver=$(srcver libjpeg62-turbo)
zxing_ver=$(srcver libzxing-dev)
# Colons and pluses are awkward in paths.
key() { printf '%s' "$1" | tr ':+~' '__-'; }
prefix=$cache/qpdf-$(key "$qpdf_ver")_jpeg-$(key "$jpeg_ver")_gcc-$gcc_version
mkdir -p "$cache"

step() { printf '\n=== %s\n' "$*"; }

# A private apt configuration whose deb-src entries are derived from the
# machine's own Debian entries (those of this release), so no archive host is
# named here and the system's apt state is left alone.
apt_private() {
  local dir=$cache/apt codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  rm -f "$dir/sources.list.d/"*
  if [ -f /etc/apt/sources.list ]; then
    awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) break;
        if ($(i + 1) ~ "^" c) { $1 = "deb-src"; print } }' /etc/apt/sources.list \
      > "$dir/sources.list.d/derived.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in
      *.list)
        awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) break;
            if ($(i + 1) ~ "^" c) { $1 = "deb-src"; print } }' "$f" \
          >> "$dir/sources.list.d/derived.list" ;;
      *.sources)
        # deb822 stanzas of this release whose types include deb.
        awk -v c="$codename" -v RS= -v ORS='\n\n' '
          /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ && $0 ~ ("(^|\n)Suites:[ \t]*" c) {
            gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" \
          >> "$dir/sources.list.d/derived.sources" ;;
    esac
  done
  [ -s "$dir/sources.list.d/derived.list" ] || rm -f "$dir/sources.list.d/derived.list"
  [ -s "$dir/sources.list.d/derived.sources" ] || rm -f "$dir/sources.list.d/derived.sources"
  if [ -z "$(ls -A "$dir/sources.list.d")" ]; then
    echo "no Debian entries for '$codename' found in /etc/apt to derive deb-src from" >&2
    exit 1
  fi
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/sources.list.d"
            -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
            -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root"
            -o "Debug::NoLocking=1")
  apt-get "${apt_opts[@]}" -qq update
}

# Unpacks Debian's source package $1 at version $2 (patches applied) into $3.
fetch_source() {
  local pkg=$1 ver=$2 dest=$3 work
  work=$(mktemp -d "$cache/src.XXXXXX")
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source "$pkg=$ver" >/dev/null)
  rm -rf "$dest"
  mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dest"
  rm -rf "$work"
}

build_deps() {
  step "cross-building qpdf $qpdf_ver and libjpeg-turbo $jpeg_ver (cached in $prefix)"
  local t0=$SECONDS tmp=$prefix.building
  rm -rf "$tmp"
  mkdir -p "$tmp/src"
  apt_private
  fetch_source libjpeg-turbo "$jpeg_ver" "$tmp/src/libjpeg-turbo"
  fetch_source qpdf "$qpdf_ver" "$tmp/src/qpdf"

  cmake -S "$tmp/src/libjpeg-turbo" -B "$tmp/build/jpeg" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp/root" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF >/dev/null
  cmake --build "$tmp/build/jpeg" -j"$jobs" --target jpeg-static >/dev/null
  mkdir -p "$tmp/root/lib/pkgconfig" "$tmp/root/include"
  cp "$tmp/build/jpeg/libjpeg.a" "$tmp/root/lib/"
  cp "$tmp/build/jpeg/jconfig.h" "$tmp/src/libjpeg-turbo/"{jerror.h,jmorecfg.h,jpeglib.h} "$tmp/root/include/"
  cat > "$tmp/root/lib/pkgconfig/libjpeg.pc" <<PC
prefix=$tmp/root
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libjpeg
Description: libjpeg-turbo $jpeg_ver, static, for Windows
Version: ${jpeg_ver#*:}
Libs: -L\${libdir} -ljpeg
Cflags: -I\${includedir}
PC

  # pkg-config must see only target libraries (else it offers the Linux
  # zlib); qpdf's rijndael.h relies on <cstdint> arriving indirectly.
  PKG_CONFIG_LIBDIR="$tmp/root/lib/pkgconfig:/usr/$triple/lib/pkgconfig" \
  cmake -S "$tmp/src/qpdf" -B "$tmp/build/qpdf" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DFERROWICK_WIN_PREFIX="$tmp/root" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp/root" \
    -DCMAKE_CXX_FLAGS="-include cstdint" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
    -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DREQUIRE_CRYPTO_OPENSSL=OFF -DREQUIRE_CRYPTO_GNUTLS=OFF >/dev/null
  cmake --build "$tmp/build/qpdf" -j"$jobs" --target libqpdf >/dev/null
  cmake --install "$tmp/build/qpdf" --component dev >/dev/null

  # The .pc files name the final place.
  sed -i "s|$tmp/root|$prefix|g" "$tmp/root/lib/pkgconfig/"*.pc
  rm -rf "$tmp/src" "$tmp/build"
  mv "$tmp/root" "$prefix"
  rmdir "$tmp"
  echo "dependencies built in $((SECONDS - t0)) s"
}

# ZXing goes into the same prefix (one find root), marked with its version.
# Without its sources (an archive that lacks them) the host is built without
# QR: "/api/parse-image" then answers 501 and PDFs are read for text only.
zxing_stamp=$prefix/zxing-$(key "$zxing_ver").stamp
build_zxing() {
  step "cross-building zxing-cpp $zxing_ver (cached in $prefix)"
  local t0=$SECONDS tmp=$prefix.zxing work
  rm -rf "$tmp"
  mkdir -p "$tmp"
  apt_private
  work=$(mktemp -d "$cache/src.XXXXXX")
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -qq source "zxing-cpp=$zxing_ver" >/dev/null); then
    rm -rf "$work" "$tmp"
    return 1
  fi
  mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)" "$tmp/src"
  rm -rf "$work"
  # Only the readers, as a static library.
  cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_WRITERS=OFF -DBUILD_READERS=ON -DBUILD_EXAMPLES=OFF -DBUILD_BLACKBOX_TESTS=OFF \
    -DBUILD_UNIT_TESTS=OFF -DBUILD_PYTHON_MODULE=OFF >/dev/null &&
    cmake --build "$tmp/build" -j"$jobs" >/dev/null &&
    cmake --install "$tmp/build" >/dev/null || { rm -rf "$tmp"; return 1; }
  rm -rf "$tmp"
  touch "$zxing_stamp"
  echo "zxing-cpp built in $((SECONDS - t0)) s"
}

[ -f "$prefix/lib/libqpdf.a" ] || build_deps
qr=ON
if [ ! -f "$zxing_stamp" ] && ! build_zxing; then
  qr=OFF
  echo "zxing-cpp $zxing_ver could not be fetched or built: this ferrowick.exe reads no QR codes" >&2
fi

step "building build-win/ferrowick.exe"
mkdir -p "$out/native" "$out/boost-include"
# The page tool runs here, so it is built for this machine.
if [ ! -x "$out/native/assemble_page" ] || [ tools/assemble_page.cpp -nt "$out/native/assemble_page" ]; then
  g++ -std=c++20 -O2 -o "$out/native/assemble_page" tools/assemble_page.cpp
fi
# Only Boost from the host's include directory: all of it would bring glibc's headers.
ln -sfn /usr/include/boost "$out/boost-include/boost"
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig" \
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DFERROWICK_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DFERROWICK_ASSEMBLE_PAGE="$out/native/assemble_page" -DFERROWICK_QR=$qr \
  -DBoost_NO_BOOST_CMAKE=ON -DBoost_INCLUDE_DIR="$out/boost-include" >/dev/null
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig" \
cmake --build "$out" -j"$jobs"

# Only the system's DLLs may be needed beside it.
dlls=$($triple-objdump -p "$out/ferrowick.exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll | mswsock.dll | msvcrt.dll | \
    bcrypt.dll | crypt32.dll | ole32.dll | gdi32.dll | api-ms-win-*) ;;
    *) echo "ferrowick.exe needs $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done
printf '%s\n' "built $out/ferrowick.exe (QR codes: $qr) ($(stat -c %s "$out/ferrowick.exe") bytes)" \
  "and $out/ferrowick-windows-x64.zip ($(stat -c %s "$out/ferrowick-windows-x64.zip") bytes)"
