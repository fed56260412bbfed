#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core library
  zlib1g-dev libpcre2-dev libtomcrypt-dev libtommath-dev librapidxml-dev
  # image library
  libtiff-dev libjpeg62-turbo-dev libopenjp2-7-dev libfreeimage-dev
  # algorithm libraries
  libfftw3-dev
  # user interface and rendering
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev libglew-dev freeglut3-dev libx11-dev libxcb1-dev xvfb xauth
  libgl1-mesa-dri libglx-mesa0
  # help viewer and the generator of its help collection (Help > Help Assistant)
  assistant-qt6 qt6-documentation-tools
  # independent tools that the cross-check tests compare against
  python3 python3-numpy python3-scipy python3-skimage python3-pandas python3-tifffile
  # the VTK GPU ray cast the render engines are timed against
  python3-vtk9
  python3-cryptography python3-mrcfile python3-pil python3-imageio libxml2-utils imagemagick libopenjp2-tools ffmpeg gzip
  netpbm libjpeg-turbo-progs
  # the shell and base tools the tests start
  dash coreutils
  # fuzzing (libFuzzer) in the sanitizer test mode
  clang libclang-rt-14-dev
)

# Every program and python module that a test requires, with the Debian
# package that brings it: program:package, or python:module:package.
# scripts/check-test-peers.py reads the tests (TELV_REQUIRE_PROGRAM,
# HaveProgram, TELV_REQUIRE_PYTHON, the programs they start) and fails for
# one without a row here, and for a row whose package PACKAGES above does
# not list.
TEST_PEERS=(
  # the shell, the base tools and the compiler the tests start
  sh:dash cat:coreutils env:coreutils rm:coreutils timeout:coreutils gcc:build-essential
  zcat:gzip
  # the X server of the GL tests and the end-to-end runs
  Xvfb:xvfb xvfb-run:xvfb
  # image and video peers
  convert:imagemagick identify:imagemagick compare:imagemagick
  djpeg:libjpeg-turbo-progs
  opj_compress:libopenjp2-tools opj_decompress:libopenjp2-tools
  pamdepth:netpbm pamtopnm:netpbm pgmramp:netpbm pnmtorast:netpbm ppmtopcx:netpbm
  ffmpeg:ffmpeg ffprobe:ffmpeg
  xmllint:libxml2-utils
  # the python modules of the cross-checks
  python:numpy:python3-numpy python:scipy:python3-scipy python:skimage:python3-skimage
  python:pandas:python3-pandas python:tifffile:python3-tifffile python:PIL:python3-pil
  python:imageio:python3-imageio python:mrcfile:python3-mrcfile
  python:cryptography:python3-cryptography
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# matplotlib builds its font cache on its first import and says so on the
# standard error, which the cross-check tests read with the peer's output
# (scikit-image imports it): build it here, once, outside any test.
warm_python_caches() {
  /usr/bin/python3 -c 'import matplotlib.font_manager' >/dev/null 2>&1 || true
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages are installed."
  warm_python_caches
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: not root and no sudo; run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
warm_python_caches
