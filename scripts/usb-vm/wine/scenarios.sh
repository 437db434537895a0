# The Windows quandorctl.exe under wine, on the same USB HID stack: sourced at
# the end of scenarios.sh (whose helpers it uses) when scripts/test-usb.sh put
# the Windows rig into the guest. wine's HID bus (winebus) takes the gadget's
# hidraw node, and the program reaches it through the Windows HID calls,
# overlapped reads and the device strings, as on a Windows machine.
#
# wine runs in a chroot on the host's root (host_mount, in scenarios.sh); the
# wine prefix was made on the host (under TCG wineboot takes a minute) and is
# mounted here under an overlay. The stand-ins for wine 8.0's gaps
# (cfgmgr32.dll, usb-strings.so) belong to this rig only: the files themselves
# say which gap each fills.

. /etc/quandor-windows  # RIG: the rig's folder on the host (build/usb-vm/wine)
# The clone may live under the host's /tmp, which the chroot's own /tmp
# hides: the rig is bound to a place of its own, /run/rig inside the chroot.
HOST_RIG=$RIG
RIG=/run/rig

# The rig at /run/rig and the wine prefix under an overlay, on the host's
# root (host_mount, in scenarios.sh).
win_mount() {
  host_mount || return 1
  mkdir -p $H$RIG && mount -o bind $HOST_ROOT$HOST_RIG $H$RIG || { why "the rig at $HOST_RIG did not mount"; return 1; }
  mkdir -p /tmp/wine-rw/upper /tmp/wine-rw/work $H/root/wine
  mount -t overlay overlay -o lowerdir=$HOST_ROOT$HOST_RIG/prefix,upperdir=/tmp/wine-rw/upper,workdir=/tmp/wine-rw/work \
    $H/root/wine || { why "the wine prefix's overlay did not mount"; return 1; }
}

# in_chroot CMD...: a command on the host's root, in /tmp, with wine's
# settings. Scripts that end in exec, so that a process started in the
# background is the program itself, which a signal then reaches.
cat >/bin/in_chroot <<EOF
#!/bin/sh
exec chroot $H /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX=/root/wine WINEDEBUG=-all \
  WINELOADER=/usr/lib/wine/wine64 "WINEDLLOVERRIDES=cfgmgr32=n,b;mscoree,mshtml=" \
  LD_PRELOAD=$RIG/usb-strings.so /bin/sh -c 'cd /tmp && exec "\$@"' in_chroot "\$@"
EOF
# win ARGS...: the Windows quandorctl, the rig's cfgmgr32.dll beside it.
cat >/bin/win <<EOF
#!/bin/sh
exec in_chroot /usr/lib/wine/wine64 $RIG/bin/quandorctl.exe "\$@"
EOF
chmod +x /bin/in_chroot /bin/win

# Hot-plug needs a udev daemon: wine's own watch of /dev takes a replugged
# device for one it has already. Debian's, unpacked by test-usb.sh.
win_start() {
  win_mount || return 1
  chroot $H $RIG/udev/systemd-udevd --daemon >/tmp/udevd.log 2>&1 || { why "udevd did not start: $(tail -c 300 /tmp/udevd.log)"; return 1; }
  wait_for 20 test -S $H/run/udev/control || { why "udevd's control socket never came"; return 1; }
  # One wine server for the whole run; its first start (services, the HID
  # bus enumerating the devices) is the slow part.
  in_chroot /usr/lib/wine/wineserver -p || { why "wineserver did not start"; return 1; }
  start=$(now_ms)
  run in_chroot /usr/lib/wine/wine64 cmd /c exit
  status 0 || return 1
  say "FIGURE windows: wine's first start in the guest: $(($(now_ms) - start)) ms"
}

win_run() { run win "$@"; }

windows_basic() {
  restart q || return 1
  win_run detect && status 0 && out "adapter: MOBRIX Quandor at " || return 1
  start=$(now_ms)
  win_run ping && status 0 && out "servo 1 answered" || return 1
  say "FIGURE windows: ping through wine: $(($(now_ms) - start)) ms (program start included)"
}

windows_settings() {
  win_run settings read --out w.dat && status 0 && err "Saved the settings to w.dat" || return 1
  [ "$(wc -c </tmp/w.dat)" -eq 50 ] || { why "the file is not 50 bytes"; return 1; }
  win_run settings write w.dat && status 0 && out "Read back: addresses 6..49 agree" || return 1
  win_run settings diff w.dat && status 0 && out "agree" || return 1
  win_run settings set Torque=700 && status 0 && out "Torque:700 Set" || return 1
  win_run settings diff w.dat && status 4 && out "Torque" || return 1
}

windows_doctor() {
  win_run doctor && status 0 && out "QA1" && out "the adapter's names" && out "answers" || return 1
}

windows_flash() {
  win_run settings set Punch=40 && status 0 || return 1
  win_run settings read --out wbefore.dat && status 0 || return 1
  start=$(now_ms)
  win_run firmware flash --keep-settings fw96.hex && status 0 && out "upgrade done: 96 blocks taken" || return 1
  say "FIGURE windows: firmware flash --keep-settings of 96 blocks through wine: $(($(now_ms) - start)) ms"
  win_run settings read --out wafter.dat && status 0 || return 1
  cmp -s /tmp/wbefore.dat /tmp/wafter.dat || { why "the settings after the flash differ from those before"; return 1; }
}

windows_trace() {
  restart q || return 1
  win_run --trace settings read --out wreal.dat && status 0 || return 1
  grep '^[<>]' /tmp/err >/tmp/wtrace.real
  restart q || return 1
  win_run --simulate --trace settings read --out wsim.dat && status 0 || return 1
  grep '^[<>]' /tmp/err >/tmp/wtrace.sim
  [ -s /tmp/wtrace.real ] || { why "no packet lines"; return 1; }
  cmp -s /tmp/wtrace.real /tmp/wtrace.sim || { why "packets differ: $(diff /tmp/wtrace.sim /tmp/wtrace.real | head -n 6)"; return 1; }
  cmp -s /tmp/wreal.dat /tmp/wsim.dat || { why "the saved settings differ"; return 1; }
}

windows_unplug_monitor() { monitor_across_replug win; }

# The adapter unplugged, a device with its IDs and product but another maker's
# name plugged in; then the adapter again, on the second controller.
windows_wrong_maker() {
  unplug q || { why "unbinding the adapter failed"; return 1; }
  # The other controller than the adapter's, which it takes back afterwards.
  udc=$(ls /sys/class/udc | grep -vxF "$(cat /tmp/udc.q)" | head -n 1)
  make_gadget wother --manufacturer ACME --udc "$udc" && serve wother || { why "the other gadget did not come up"; return 1; }
  win_run detect && status 2 && err "Unable to connect program!" || return 1
  win_run doctor && status 2 && out "ACME" && out "not the adapter" || return 1
  ! fed wother || { why "the device with another maker's name was written to"; return 1; }
}

windows_two() {
  replug q || { why "the adapter did not come back"; return 1; }
  win_run detect && status 0 && out "adapter: MOBRIX Quandor at " || return 1
  win_run ping && status 0 && out "servo 1 answered" || return 1
  fed q || { why "the adapter's gadget got nothing"; return 1; }
  ! fed wother || { why "the device with another maker's name was written to"; return 1; }
  win_run doctor && status 0 && out "ACME" && out "QA1" && out "answers" || return 1
}

# A scenario, and on a failure the adapter's last reports on the console;
# without wine, each still fails by its name.
win_scenario() {
  if ! $wine_up; then
    say "FAIL $1: wine did not start in the guest"
    return
  fi
  scenario "$@"
  [ -f /tmp/why ] || return 0
  echo "=== the adapter's last reports:"
  tail -n 15 /tmp/gadget.q.log 2>/dev/null
}

scenario "windows: wine starts in the guest with the HID bus on udev" win_start
wine_up=true
[ ! -f /tmp/why ] || wine_up=false
cp $FW /tmp/fw96.hex
win_scenario "windows: detect, ping" windows_basic
win_scenario "windows: settings read --out, write (read back), diff, set Torque=700, diff shows it" windows_settings
win_scenario "windows: doctor names the adapter and the servo answers" windows_doctor
win_scenario "windows: firmware flash --keep-settings of 96 blocks, the settings the same after" windows_flash
win_scenario "windows: --trace settings read: the same packets as with --simulate" windows_trace
win_scenario "windows: unplugged during position monitor: waits for it, the readings go on after the replug" windows_unplug_monitor
win_scenario "windows: same IDs, another maker's name only: not taken; doctor says it is not ours" windows_wrong_maker
win_scenario "windows: two devices, one with another maker's name: the adapter used, the other never written to" windows_two
remove_gadget wother
in_chroot /usr/lib/wine/wineserver -k 2>/dev/null
