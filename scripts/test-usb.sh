#!/usr/bin/env bash
# The real transport through a real USB HID stack: Debian's kernel in a small
# QEMU guest (TCG) runs the USB gadget stack on its dummy host controller, so
# that quandor-gadget's simulated adapter appears to the same kernel as a
# plugged-in USB adapter with a hidraw node. quandorctl, its doctor and the
# desktop program (offscreen) then run against it as on a bench, scenario by
# scenario (scripts/usb-vm/scenarios.sh), and the Python module's example
# script with it (scripts/usb-vm/python.sh). Then the Windows quandorctl.exe runs
# under wine in the same guest against the same gadget, through wine's HID
# stack (scripts/usb-vm/wine/scenarios.sh says how).
#
#   scripts/test-usb.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#
# BUILD_DIR (default build/default) is built already; in WINDOWS_BUILD_DIR
# (default build/mingw, the "mingw" preset) quandorctl.exe is built here if
# needed, after scripts/setup-mingw.sh has installed the compilers and wine.
# QUANDOR_USB_WINDOWS=0 leaves the Windows part out.
#
# The kernel and udev packages are fetched once with apt-get download into
# build/usb-vm; nothing of them is installed on this machine. Prints one line
# per scenario, the figures, and "N passed, N failed" for the Linux and the
# Windows scenarios together; fails unless every scenario passed and the
# guest reached its end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
win_build=${2:-build/mingw}
vm=build/usb-vm
windows=${QUANDOR_USB_WINDOWS:-1}
if [ "$windows" = 1 ]; then
  time_limit=${QUANDOR_USB_VM_SECONDS:-600}
else
  time_limit=${QUANDOR_USB_VM_SECONDS:-210}
fi

for tool in qemu-system-x86_64 cpio dpkg-deb apt-get xz; do
  command -v "$tool" >/dev/null || {
    echo "test-usb: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
busybox=$(command -v busybox || true)
if [ -z "$busybox" ] || ! file -L "$busybox" | grep -q 'statically linked'; then
  echo "test-usb: a static busybox is needed (busybox-static; scripts/setup.sh installs it)" >&2
  exit 1
fi

programs=("$build/cli/quandorctl" "$build/sim/gadget/quandor-gadget")
gui="$build/tests/app/real_stack_drive"
[ -x "$gui" ] && programs+=("$gui")
# A stand-in in front of hidapi that makes its start fail (the doctor's case).
fault="$build/tests/usb/libhid_init_fault.so"
[ -f "$fault" ] && programs+=("$fault")
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "test-usb: $p is not built" >&2; exit 1; }
done
# The Python module, when built, for the example script's run.
module=$(ls "$build"/python/module/quandor*.so 2>/dev/null | head -n 1 || true)
[ -n "$module" ] || echo "test-usb: the Python module is not built in $build; its scenario is left out"

# The kernel: the version Debian's metapackage names, unpacked once.
# The Windows part's rig, in build/usb-vm/wine: quandorctl.exe with the
# stand-in cfgmgr32.dll beside it, the LD_PRELOAD library for wine, Debian's
# udev daemon, and a wine prefix made here (under TCG wineboot takes a
# minute). The guest reaches all of it through the host's root.
rig=$vm/wine
prefix_pid=
if [ "$windows" = 1 ]; then
  scripts/setup-mingw.sh tools deps
  if [ ! -f "$win_build/CMakeCache.txt" ]; then
    [ "$win_build" = build/mingw ] || { echo "test-usb: $win_build is not configured" >&2; exit 1; }
    cmake --preset mingw -DQUANDOR_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$win_build" --target quandorctl
  mkdir -p "$rig/bin"
  cp "$win_build/cli/quandorctl.exe" "$rig/bin/"
  x86_64-w64-mingw32-gcc-posix -shared -O2 -Wall -Wextra -Werror -o "$rig/bin/cfgmgr32.dll" \
    scripts/usb-vm/wine/cfgmgr32.c -lsetupapi
  gcc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$rig/usb-strings.so" scripts/usb-vm/wine/usb-strings.c \
    "$(ldconfig -p | sed -n 's/^[[:space:]]*libudev.so.1 (libc6,x86-64) => //p' | head -n 1)" -ldl

  # udevadm from Debian's udev package, run as systemd-udevd in the guest.
  if [ ! -x "$rig/udev/udevadm" ]; then
    echo "test-usb: fetching udev"
    rm -rf "$rig/udev.tmp"
    mkdir -p "$rig/udev.tmp/deb"
    (cd "$rig/udev.tmp/deb" && apt-get download -q udev >/dev/null 2>&1) || {
      echo "test-usb: apt-get download udev failed" >&2
      exit 1
    }
    dpkg-deb -x "$rig/udev.tmp"/deb/*.deb "$rig/udev.tmp/x"
    cp "$rig/udev.tmp/x/bin/udevadm" "$rig/udev.tmp/udevadm"
    ln -s udevadm "$rig/udev.tmp/systemd-udevd"
    rm -rf "$rig/udev.tmp/deb" "$rig/udev.tmp/x" "$rig/udev"
    mv "$rig/udev.tmp" "$rig/udev"
  fi

  # The prefix, made again when wine or its settings change, beside the
  # kernel's download. winebus starts its udev bus only when SDL is off (on a
  # machine without libSDL2 it does not notice that SDL failed); hot-plug goes
  # through the udev daemon.
  winebus='HKLM\System\CurrentControlSet\Services\winebus'
  prefix_settings=("Enable SDL=0" "DisableHidraw=0" "DisableUdevd=0")
  prefix_key=$(printf '%s\n' "$(wine --version 2>/dev/null)" "$winebus" "${prefix_settings[@]}")
  if [ "$(cat "$rig/prefix.key" 2>/dev/null)" != "$prefix_key" ]; then
    echo "test-usb: making the guest's wine prefix"
    rm -rf "$rig/prefix" "$rig/prefix.key"
    (
      export WINEPREFIX=$PWD/$rig/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      unset DISPLAY
      wineboot -i >/dev/null 2>&1
      for setting in "${prefix_settings[@]}"; do
        wine reg add "$winebus" /v "${setting%=*}" /t REG_DWORD /d "${setting##*=}" /f >/dev/null 2>&1
      done
      # The server writes the registry out as it ends.
      wineserver -w
      grep -q '"DisableUdevd"=dword:00000000' "$WINEPREFIX/system.reg" || exit 1
      printf '%s\n' "$prefix_key" >"$rig/prefix.key"
    ) &
    prefix_pid=$!
  fi
fi

package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
[ -n "$package" ] || { echo "test-usb: apt knows no linux-image-amd64 (apt-get update?)" >&2; exit 1; }
kernel=$vm/kernel/$package
# The USB gadget and HID stack; then, for the Windows part, the 9p client
# that reaches the host's root and the overlay on which wine's prefix lives.
modules=(configfs usb-common usbcore udc-core dummy_hcd libcomposite usb_f_hid hid hid-generic usbhid
  virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache 9pnet
  9pnet_virtio 9p overlay)
have_kernel=true
[ -f "$kernel/vmlinux" ] || have_kernel=false
for m in "${modules[@]}"; do [ -f "$kernel/modules/$m.ko" ] || have_kernel=false; done
if ! $have_kernel; then
  echo "test-usb: fetching $package"
  rm -rf "$kernel.tmp"
  mkdir -p "$kernel.tmp/deb"
  (cd "$kernel.tmp/deb" && apt-get download -q "$package" >/dev/null 2>&1) || {
    echo "test-usb: apt-get download $package failed" >&2
    exit 1
  }
  dpkg-deb -x "$kernel.tmp"/deb/*.deb "$kernel.tmp/x"
  # The uncompressed kernel boots in half the time: the xz stream inside
  # the bzImage, found by its magic bytes.
  vmlinuz=$(echo "$kernel.tmp"/x/boot/vmlinuz-*)
  offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)
  tail -c +$((offset + 1)) "$vmlinuz" | xz -dc 2>/dev/null >"$kernel.tmp/vmlinux" || true
  file "$kernel.tmp/vmlinux" | grep -q ELF || { echo "test-usb: no kernel in $vmlinuz" >&2; exit 1; }
  mkdir -p "$kernel.tmp/modules"
  for m in "${modules[@]}"; do
    found=$(find "$kernel.tmp/x/lib/modules" -name "$m.ko*" | head -n 1)
    [ -n "$found" ] || { echo "test-usb: $package has no $m module" >&2; exit 1; }
    case $found in
      *.xz) xz -dc "$found" >"$kernel.tmp/modules/$m.ko" ;;
      *) cp "$found" "$kernel.tmp/modules/$m.ko" ;;
    esac
  done
  rm -rf "$kernel.tmp/deb" "$kernel.tmp/x" "$kernel"
  mv "$kernel.tmp" "$kernel"
fi

if [ -n "$prefix_pid" ] && ! wait "$prefix_pid"; then
  echo "test-usb: the guest's wine prefix could not be made" >&2
  exit 1
fi

# The guest's root: busybox, the modules, our programs with the libraries
# they load at the same paths, the offscreen platform plugin, the scenarios.
root=$vm/root
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,etc,lib/modules,opt/quandor,fixtures}
cp "$busybox" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/lib/modules/"
cp scripts/usb-vm/init.sh "$root/init"
cp scripts/usb-vm/scenarios.sh "$root/scenarios.sh"
chmod +x "$root/init"
printf 'root:x:0:0:root:/root:/bin/sh\nbench:x:1000:1000:bench:/tmp:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nbench:x:1000:\nplugdev:x:46:bench\n' >"$root/etc/group"
libraries=()
take() {  # a file and the shared libraries it loads
  local file=$1
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
  while read -r lib; do libraries+=("$lib"); done < <(ldd "$file" | grep -o '/[^ ]*' || true)
}
for p in "${programs[@]}"; do
  cp "$p" "$root/opt/quandor/"
  while read -r lib; do libraries+=("$lib"); done < <(ldd "$p" | grep -o '/[^ ]*' || true)
done
if [ -x "$gui" ]; then
  # The plugin of the Qt the program loads: with another architecture's Qt
  # installed beside the host's (the arm64 cross-build's), a search of
  # /usr/lib can find that one first, and the program would find no platform.
  plugin=$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqoffscreen.so
  [ -f "$plugin" ] || { echo "test-usb: Qt's offscreen platform plugin is missing ($plugin)" >&2; exit 1; }
  take "$plugin"
  # Fonts for the window's text.
  mkdir -p "$root/etc/fonts" "$root/usr/share/fonts"
  cp -r /etc/fonts/. "$root/etc/fonts/" 2>/dev/null || true
  font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
  [ -n "$font" ] && [ -f "$font" ] && mkdir -p "$root$(dirname "$font")" && cp -L "$font" "$root$font"
fi
for lib in $(printf '%s\n' "${libraries[@]}" | sort -u); do
  [ -e "$root$lib" ] && continue
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
if [ -n "$module" ]; then
  mkdir -p "$root/opt/quandor/python"
  cp "$module" docs/program_row.py "$root/opt/quandor/python/"
  cp scripts/usb-vm/python.sh "$root/python.sh"
fi
if [ "$windows" = 1 ]; then
  cp scripts/usb-vm/wine/scenarios.sh "$root/windows.sh"
  mkdir -p "$root/host"
  printf 'RIG=%s\n' "$(realpath "$rig")" >"$root/etc/quandor-windows"
fi
scripts/usb-vm/make-firmware.sh 96 >"$root/fixtures/fw96.hex"
scripts/usb-vm/make-firmware.sh 48 >"$root/fixtures/fw48.hex"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$vm/root.cpio"

# The run: results on the second serial port, the console kept for a failure.
out=$vm/run
rm -rf "$out"
mkdir -p "$out"
echo "test-usb: booting $package under QEMU (TCG, up to $time_limit s)"
status=0
# One CPU: the kernel's f_hid without an OUT endpoint keeps one buffer for
# the host's SET_REPORT, which each report overwrites; with two CPUs the
# gadget loses feature reports. The Python and the Windows parts read the
# host's root (read-only) over 9p; wine wants the memory it does.
qemu_extra=()
memory=768
if [ "$windows" = 1 ] || [ -n "$module" ]; then
  qemu_extra=(-fsdev local,id=host,path=/,readonly=on,security_model=none,multidevs=remap
    -device virtio-9p-pci,fsdev=host,mount_tag=host)
fi
[ "$windows" = 1 ] && memory=4096
timeout "$time_limit" qemu-system-x86_64 -accel tcg -smp 1 -m $memory -display none -no-reboot \
  "${qemu_extra[@]}" -monitor none -serial "file:$out/console.log" -serial "file:$out/results.log" \
  -kernel "$kernel/vmlinux" -initrd "$vm/root.cpio" \
  -append "console=ttyS0 quiet loglevel=3 oops=panic panic=-1 rdinit=/init" || status=$?

passed=0
failed=0
while IFS= read -r line; do
  line=${line%$'\r'}
  case $line in
    "PASS "*) passed=$((passed + 1)); echo "  pass: ${line#PASS }" ;;
    "FAIL "*) failed=$((failed + 1)); echo "  FAIL: ${line#FAIL }" ;;
    "FIGURE "*) echo "  figure: ${line#FIGURE }" ;;
  esac
done <"$out/results.log"
ended=false
grep -q '^END' "$out/results.log" && ended=true
echo "$passed passed, $failed failed"
if [ "$status" -eq 124 ]; then
  echo "test-usb: the guest ran past $time_limit s and was stopped" >&2
fi
if ! $ended || [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
  $ended || echo "test-usb: the guest's end marker never came (qemu status $status)" >&2
  echo "test-usb: the guest's console ($out/console.log), last lines:" >&2
  tail -n 40 "$out/console.log" >&2
  exit 1
fi
