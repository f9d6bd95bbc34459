#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when missing: the
# build's, the outside programs the tests compare with, and clang for the fuzz build;
# with --bench also what the benchmarks run beside (libxlsxwriter for the xlsx save, Miller for the CSV flow, readxl for the xlsx open).
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config lld universal-ctags
      qt6-base-dev libgl1-mesa-dev zlib1g-dev libjpeg62-turbo-dev libssl-dev libcurl4-openssl-dev
      libgif-dev libicu-dev libisal-dev libpng-dev libpugixml-dev libtiff-dev libgoogle-perftools-dev libgtest-dev libgmock-dev libbenchmark-dev python3
      # outside readers and writers the tests compare with (tests/support/oracles.sh)
      libreoffice-calc-nogui libreoffice-writer-nogui gnumeric libxml2-utils poppler-utils unzip strace time e2fsprogs
      python3-openpyxl python3-xlrd python3-xlsxwriter python3-olefile python3-lxml python3-msoffcrypto-tool python3-pil
      # keeps one LibreOffice running for the tests' conversions (tests/support/office)
      python3-uno
      # the libFuzzer build
      clang clang-format libclang-rt-14-dev)
# --bench adds what only the benchmarks compare with.
[ "${1:-}" = "--bench" ] && pkgs+=(libxlsxwriter-dev miller r-cran-readxl)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
