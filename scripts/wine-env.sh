# Sourced by the Windows scripts: wine prefixes and paths.

export WINEDEBUG=-all
# No Mono or Gecko: a fresh prefix would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Makes DIR the wine prefix, with one server kept up in it and the fonts a
# Windows program expects (Debian's wine does not find the fonts-wine ones by
# itself, and Tahoma would fall back to a serif). Made on first use.
wine_prefix() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine_prefix_new "$1"
  wineserver -p
  # The first start fills the prefix: done here, not inside a test's timeout.
  wine cmd /c exit
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -e "$fonts/$(basename "$f")" ] || cp "$f" "$fonts/"
  done
}

# Makes DIR a new wine prefix if it is not one yet, and returns once its
# server has ended: a prefix can so be made ahead, beside other work, with
# no server of its own left for wine_prefix to stop.
wine_prefix_new() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  [ ! -e "$WINEPREFIX/system.reg" ] || return 0
  wineboot -i >/dev/null 2>&1
  # Every window on wine's own virtual desktop, which draws the frames. As
  # X windows of their own, on a display without a window manager (Xvfb),
  # each window that closes waits two seconds for a manager's answer. A
  # desktop keeps what it was made with, and wineboot has made one: the
  # server ends here, so that the next program starts the virtual one.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null
  wineserver -w
}

# The Windows form of a path: Z: is wine's view of the whole file system.
wine_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}
