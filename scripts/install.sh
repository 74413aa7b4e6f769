#!/usr/bin/env bash
# Brings what a fresh Debian 12 machine lacks to build, test and run Varnel.
# Idempotent: when every package and font is already here it returns at once.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages. Later work adds to this list; keep it sorted by purpose.
packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev lld-14 mold ccache
  # libraries
  libcairo2-dev libfreetype-dev libharfbuzz-dev libsdl2-dev libdbus-1-dev libx11-dev libxext-dev
  libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev libpng-dev libmd4c-dev libicu-dev
  libssl-dev zlib1g-dev libfontconfig-dev libabsl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # window tests
  xvfb xdotool openbox xclip x11-apps x11-utils dbus
  # fonts and font download; Symbola draws emoji in outline, which the
  # renderer can (the colour emoji font is bitmaps only)
  fonts-dejavu-core fonts-symbola npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    # npm may come from elsewhere than Debian (a node toolchain on the machine).
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Another package manager (an update notifier, a second terminal) may hold
  # the package lock. Rather than failing at once, a try that finds it taken
  # says so and waits: through apt's own lock timeout where apt has one, and
  # by trying again for the lists lock of `apt-get update`, which has none.
  lock_wait=${VARNEL_APT_LOCK_WAIT:-600}
  apt_get() { # apt-get arguments
    local err timeout=0 deadline=$((SECONDS + lock_wait)) said=0
    while :; do
      if err=$({ DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$timeout" "$@" \
                 2>&1 1>&3 3>&-; } 3>&1); then
        [ -z "$err" ] || echo "$err" >&2
        return 0
      fi
      if ! grep -q "Could not get lock" <<<"$err" || { [ $said -eq 1 ] && [ $SECONDS -ge $deadline ]; }; then
        echo "$err" >&2
        return 1
      fi
      if [ $said -eq 0 ]; then
        echo "install: another package manager holds the package lock; waiting up to $lock_wait s for it to finish"
        said=1
      else
        sleep 2
      fi
      timeout=$((deadline - SECONDS))
      [ $timeout -gt 0 ] || timeout=0
    done
  }
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Embedded fonts: IBM Plex from the npm registry at a pinned version, each file
# checked against its pinned SHA-256 before it is kept.
font_version=0.4.1
font_dir=assets/fonts
fonts=(
  "ibm-plex-sans 400Regular/IBMPlexSans_400Regular.ttf 8685116dfbcfa639621631c4af0ad62e52ddeb9979acbec0007ccef2e4801a27"
  "ibm-plex-sans 700Bold/IBMPlexSans_700Bold.ttf cf74841e461235ac7205369329b14fd13a126af4c93927f8b287cad9aa6ffaab"
  "ibm-plex-sans 400Regular_Italic/IBMPlexSans_400Regular_Italic.ttf e19b5bbc2e981e56a8ddee321146b0a207c3c60a2cb940b4ff7c42c5e6c0718e"
  "ibm-plex-sans 700Bold_Italic/IBMPlexSans_700Bold_Italic.ttf e30e413f41fe37e548f52c320f27c96ec47332da61e6175d59f3b5b2eba1ad6b"
  "ibm-plex-mono 400Regular/IBMPlexMono_400Regular.ttf ab08018ccd276b79fb2c636bb95b9c543598f9d50505fe92506fcb4dae7810cd"
  "ibm-plex-mono 700Bold/IBMPlexMono_700Bold.ttf dbd2a2fb024579438d6400a84e57579bfd2dbe67c306c8fd9fde92a61e4f2eea"
)

font_ok() { # file sum
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}

need_fonts=0
for entry in "${fonts[@]}"; do
  read -r pkg path sum <<<"$entry"
  font_ok "$font_dir/$(basename "$path")" "$sum" || need_fonts=1
done

if [ $need_fonts -eq 1 ]; then
  mkdir -p "$font_dir"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for pkg in ibm-plex-sans ibm-plex-mono; do
    echo "install: fetching @expo-google-fonts/$pkg@$font_version"
    (cd "$tmp" && npm pack --silent "@expo-google-fonts/$pkg@$font_version" >/dev/null)
    mkdir -p "$tmp/$pkg"
    tar xzf "$tmp"/expo-google-fonts-"$pkg"-"$font_version".tgz -C "$tmp/$pkg"
  done
  for entry in "${fonts[@]}"; do
    read -r pkg path sum <<<"$entry"
    src="$tmp/$pkg/package/$path"
    if ! font_ok "$src" "$sum"; then
      echo "install: $path from @expo-google-fonts/$pkg@$font_version does not match its pinned SHA-256; not using it" >&2
      exit 1
    fi
    cp "$src" "$font_dir/$(basename "$path")"
  done
fi
