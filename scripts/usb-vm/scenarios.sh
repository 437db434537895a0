#!/bin/sh
# The scenarios, run inside the guest by init.sh: each a real quandorctl (or
# desktop program) run on the real transport against quandor-gadget's
# simulated adapter behind a USB gadget. Each reports "PASS name" or
# "FAIL name: why" on the second serial port; figures go there as "FIGURE".
# No step waits a fixed time: each waits for what it needs (a node, a line)
# up to a deadline.

R=/dev/ttyS1
mkdir -p -m 700 /tmp/runtime
CFG=/sys/kernel/config/usb_gadget
FW=/fixtures/fw96.hex
FW48=/fixtures/fw48.hex
export HOME=/tmp QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime

say() { echo "$*" >$R; }
why() { echo "$*" >/tmp/why; }

# run CMD...: standard output in /tmp/out, standard error in /tmp/err, status in RC.
run() {
  "$@" >/tmp/out 2>/tmp/err
  RC=$?
}
status() { [ "$RC" = "$1" ] || { why "exit $RC, wanted $1: $(tail -c 400 /tmp/err)"; return 1; }; }
out() { grep -qF -- "$1" /tmp/out || { why "'$1' not in the output: $(tail -c 300 /tmp/out)"; return 1; }; }
err() { grep -qF -- "$1" /tmp/err || { why "'$1' not on standard error: $(tail -c 300 /tmp/err)"; return 1; }; }
no_out() { ! grep -qF -- "$1" /tmp/out || { why "'$1' in the output"; return 1; }; }

# wait_for SECONDS CONDITION...: true once the condition holds.
wait_for() {
  limit=$(($1 * 10))
  shift
  i=0
  while ! "$@"; do
    i=$((i + 1))
    [ $i -gt $limit ] && return 1
    usleep 100000
  done
}
now_ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }
# timed N CMD...: the milliseconds N runs take, or nothing when one failed.
timed() {
  n=$1
  shift
  start=$(now_ms)
  i=0
  while [ $i -lt "$n" ]; do
    "$@" >/dev/null 2>&1 || return 1
    i=$((i + 1))
  done
  echo $(($(now_ms) - start))
}
hidraw_count() { ls /dev/hidraw* 2>/dev/null | wc -l; }
hidraws_are() { [ "$(hidraw_count)" = "$1" ]; }
in_file() { grep -qF -- "$2" "$1" 2>/dev/null; }

scenario() {
  title=$1
  shift
  rm -f /tmp/why
  if "$@"; then
    say "PASS $title"
  else
    say "FAIL $title: $(cat /tmp/why 2>/dev/null)"
    echo "=== $title failed; output:"
    cat /tmp/out /tmp/err 2>/dev/null | tail -n 20
  fi
}

# The gadgets. make NAME [quandor-gadget --create options]: made, bound, and
# its hidraw node up on the host side.
make_gadget() {
  name=$1
  shift
  before=$(hidraw_count)
  quandor-gadget --create "$name" "$@" >/tmp/node.$name || return 1
  wait_for 15 hidraws_are $((before + 1))
}
# serve NAME [SIMULATOR-OPTIONS [quandor-gadget options]]: its server
# started, and ready.
serve() {
  name=$1
  options=${2:-}
  [ $# -ge 2 ] && shift
  shift
  quandor-gadget "$(cat /tmp/node.$name)" $options --log "$@" >/tmp/gadget.$name.log 2>&1 &
  echo $! >/tmp/pid.$name
  wait_for 10 in_file /tmp/gadget.$name.log serving
}
stop() {
  [ -f /tmp/pid.$1 ] || return 0
  kill -TERM "$(cat /tmp/pid.$1)"
  wait "$(cat /tmp/pid.$1)"
  rm -f /tmp/pid.$1
}
# The kernel frees /dev/hidgN on unbind even while it is open, and closing it
# afterwards crashes the guest: the server is always stopped first.
unplug() {
  stop "$1"
  before=$(hidraw_count)
  cat $CFG/$1/UDC >/tmp/udc.$1
  echo "" >$CFG/$1/UDC
  wait_for 15 hidraws_are $((before - 1))
}
replug() {
  before=$(hidraw_count)
  cat /tmp/udc.$1 >$CFG/$1/UDC
  wait_for 15 hidraws_are $((before + 1)) && serve "$1" "$2"
}
remove_gadget() {
  stop "$1"
  before=$(hidraw_count)
  quandor-gadget --remove "$1" && wait_for 15 hidraws_are $((before - 1))
}
# restart NAME [OPTIONS...]: the same adapter, its simulator started anew.
restart() { stop "$1" && serve "$@"; }
fed() { grep -q '^feature' /tmp/gadget.$1.log; }

# host_mount: the host's root at /host, read-only over 9p, for what runs on
# the host's own programs (the Python module, wine): the guest's /tmp and
# /dev inside it, tmpfs where those programs write. Once; later calls find it.
# The host's root as it is, with nothing mounted over it, stays at
# /host-root: a clone under the host's /tmp is found there.
H=/host
HOST_ROOT=/host-root
host_mount() {
  [ -f /tmp/host-mounted ] && return 0
  for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache \
    9pnet 9pnet_virtio 9p overlay; do
    insmod /lib/modules/$m.ko || { why "module $m did not load"; return 1; }
  done
  mkdir -p $HOST_ROOT $H
  # Read-only and unchanging during the run: cached freely.
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 host $HOST_ROOT &&
    mount -o bind $HOST_ROOT $H || { why "the host's root did not mount over 9p"; return 1; }
  mount -t tmpfs tmpfs $H/root && mount -t tmpfs tmpfs $H/run && mount -t tmpfs tmpfs $H/var/tmp &&
    mount -o bind /tmp $H/tmp && mount -t devtmpfs devtmpfs $H/dev && mkdir -p $H/dev/pts $H/dev/shm &&
    mount -t devpts devpts $H/dev/pts && mount -t tmpfs tmpfs $H/dev/shm &&
    mount -t proc proc $H/proc && mount -t sysfs sysfs $H/sys || { why "mounts inside the chroot failed"; return 1; }
  touch /tmp/host-mounted
}

# --- no adapter, and devices that are not the adapter -----------------------

no_adapter() {
  run quandorctl detect && status 2 && err "Unable to connect program!" || return 1
  run quandorctl doctor && status 2 && out "No HID device" && out "No USB device" || return 1
}
scenario "no adapter: Unable to connect program!, exit 2; doctor says nothing is there" no_adapter

other_ids() {
  make_gadget foreign --ids 1234:5678 && serve foreign || { why "the gadget did not come up"; return 1; }
  run quandorctl detect && status 2 && err "Unable to connect program!" || return 1
  run quandorctl doctor && status 2 && out "No HID device" || return 1
  ! fed foreign || { why "the other device was written to"; return 1; }
}
scenario "a device with other IDs only: Unable to connect program!, exit 2" other_ids
remove_gadget foreign

# The first controller gets a device with the adapter's IDs and product but
# another maker's name; the adapter comes second.
make_gadget other --manufacturer ACME && serve other || why "the other gadget did not come up"

not_ours() {
  run quandorctl detect && status 2 && err "Unable to connect program!" || return 1
  run quandorctl doctor && status 2 && out "ACME" && out "not the adapter" || return 1
  ! fed other || { why "the device with another maker's name was written to"; return 1; }
}
scenario "same IDs, another maker's name only: not taken; doctor says it is not ours" not_ours

make_gadget q --serial QA1 && serve q || why "the adapter's gadget did not come up"

two_adapters() {
  run quandorctl detect && status 0 && out "adapter: MOBRIX Quandor at /dev/hidraw" || return 1
  run quandorctl ping && status 0 && out "servo 1 answered" || return 1
  fed q || { why "the adapter's gadget got nothing"; return 1; }
  ! fed other || { why "the first device (another maker's name) was written to"; return 1; }
  run quandorctl doctor && status 0 && out "ACME" && out "QA1" && out "answers" || return 1
}
scenario "two devices, the first with another maker's name: the second is used, the first never written to" two_adapters
remove_gadget other

# --- the commands on the real transport -------------------------------------

trace_equal() {
  run quandorctl --trace settings read --out /tmp/real.dat && status 0 || return 1
  grep '^[<>]' /tmp/err >/tmp/trace.real
  restart q || return 1
  run quandorctl --simulate --trace settings read --out /tmp/sim.dat && status 0 || return 1
  grep '^[<>]' /tmp/err >/tmp/trace.sim
  [ -s /tmp/trace.real ] || { why "no packet lines"; return 1; }
  cmp -s /tmp/trace.real /tmp/trace.sim || { why "packets differ: $(diff /tmp/trace.sim /tmp/trace.real | head -n 6)"; return 1; }
  cmp -s /tmp/real.dat /tmp/sim.dat || { why "the saved settings differ"; return 1; }
}
scenario "--trace settings read: the same packets as with --simulate" trace_equal

basic() {
  run quandorctl detect && status 0 && out "adapter: MOBRIX Quandor at /dev/hidraw" || return 1
  run quandorctl ping && status 0 && out "servo 1 answered" || return 1
  run quandorctl identify && status 0 && out "servo ID:        1" && out "firmware:        0x14" || return 1
}
scenario "detect, ping, identify" basic

settings() {
  run quandorctl settings read --out /tmp/s.dat && status 0 && err "Saved the settings to /tmp/s.dat" || return 1
  [ "$(wc -c </tmp/s.dat)" -eq 50 ] || { why "the file is not 50 bytes"; return 1; }
  run quandorctl settings write /tmp/s.dat && status 0 && out "Read back: addresses 6..49 agree" || return 1
  run quandorctl settings diff /tmp/s.dat && status 0 && out "agree" || return 1
  run quandorctl settings set DeadBand=2 Torque=800 && status 0 && out "Torque:800 Set" || return 1
  run quandorctl settings read && status 0 && out "Torque             800" || return 1
}
scenario "settings read --out, write (read back), diff, set DeadBand=2 Torque=800" settings

flash() {
  run quandorctl firmware flash $FW && status 0 && out "upgrade done: 96 blocks taken" || return 1
  run quandorctl firmware flash --keep-settings $FW && status 0 && out "upgrade done: 96 blocks taken" || return 1
}
scenario "firmware flash of 96 blocks, also with --keep-settings" flash

motion() {
  run quandorctl position cycle --count 2 && status 0 && out "reversal 2" || return 1
  run quandorctl pulse 1500 && status 0 || return 1
}
scenario "position cycle --count 2, pulse 1500" motion

# --- faults: the same words and status as the simulator in-process ----------

fault() {
  restart q "$1" || return 1
  run quandorctl ping
  real_rc=$RC
  cp /tmp/err /tmp/err.real
  run quandorctl --simulate=$1 ping
  [ "$real_rc" = "$RC" ] || { why "exit $real_rc through USB, $RC simulated"; return 1; }
  [ "$RC" = 2 ] || { why "exit $RC"; return 1; }
  cmp -s /tmp/err.real /tmp/err || { why "through USB: $(cat /tmp/err.real) / simulated: $(cat /tmp/err)"; return 1; }
}
for f in drop=1 badsum=1 refuse=1; do
  scenario "fault $f: the same message and exit status as --simulate" fault $f
done
restart q

# --- unplugged while in use: the server stops (at a known report), then the
# controller is unbound, bound again and the server started anew ------------

lines_over() { [ "$(grep -c "$2" "$1")" -gt "$3" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# Waits for the server to stop at its known report, then unbinds the
# controller; on a failure, ends the command under test (PID) with SIGNAL.
pull_out() {
  wait_for 60 gone "$(cat /tmp/pid.q)" || { why "the adapter never stopped"; kill -"$2" "$1"; return 1; }
  wait "$(cat /tmp/pid.q)"
  rm -f /tmp/pid.q
  unplug q || { why "unbinding failed"; kill -"$2" "$1"; return 1; }
}

# monitor_across_replug PROGRAM...: the program's position monitor, the
# adapter pulled out while it runs and plugged in again; it waits for the
# adapter, says so, and its readings go on.
monitor_across_replug() {
  restart q "" --stop-after 40 || return 1
  "$@" position monitor >/tmp/mon.out 2>/tmp/mon.err &
  pid=$!
  pull_out $pid INT || return 1
  wait_for 60 in_file /tmp/mon.err "adapter unplugged: waiting for it" || { why "no 'adapter unplugged: waiting for it'"; kill -INT $pid; return 1; }
  replug q || { why "the adapter did not come back"; kill -INT $pid; return 1; }
  # Readings printed before the unplug may still reach the file late: count
  # from the monitor's own word that the adapter is back.
  wait_for 60 in_file /tmp/mon.err "adapter back" || { why "no 'adapter back'"; kill -INT $pid; return 1; }
  before=$(grep -c "Pos:" /tmp/mon.out)
  wait_for 60 lines_over /tmp/mon.out "Pos:" $((before + 3)) || { why "no readings after the replug"; kill -INT $pid; return 1; }
  kill -INT $pid
  wait $pid
  RC=$?
  cp /tmp/mon.err /tmp/err
  status 0
}
unplug_monitor() { monitor_across_replug quandorctl; }
scenario "unplugged during position monitor: waits for it, the readings go on after the replug" unplug_monitor

# The servo's state is kept in a file across the adapter's loss of power:
# its bootloader had taken block 1, so only the bootloader answers when the
# power is back, until a flash completes.
unplug_flash() {
  rm -f /tmp/q.json
  restart q state=/tmp/q.json --stop-after 300 || return 1
  run quandorctl firmware flash $FW
  unplug q || { why "unbinding failed"; return 1; }
  status 2 && err "upgrade error" && no_out "upgrade done" || return 1
  replug q state=/tmp/q.json || { why "the adapter did not come back"; return 1; }
  run quandorctl ping && status 2 && err "No Find Servo!" || return 1
  run quandorctl ping 1 && status 0 && out "servo 1 answered" || return 1
  run quandorctl firmware flash $FW && status 0 && out "upgrade done: 96 blocks taken" || return 1
  run quandorctl identify && status 0 && out "servo ID:        1" || return 1
}
scenario "unplugged during firmware flash: upgrade error, exit 2, nothing reported done; after the replug only the bootloader answers, and a new flash recovers the servo" unplug_flash

# Power lost in the middle of an upgrade that keeps the settings: the
# servo comes back in its bootloader, identify and doctor name it, and the
# command that the interrupted run printed last finishes the job.
recover_cli() {
  rm -f /tmp/r.json /tmp/fwr*
  cp $FW /tmp/fwr.hex
  restart q state=/tmp/r.json || return 1
  run quandorctl settings set Punch=40 && status 0 || return 1
  run quandorctl settings read --out /tmp/before.dat && status 0 || return 1
  restart q state=/tmp/r.json --stop-after 300 || return 1
  run quandorctl firmware flash /tmp/fwr.hex --keep-settings
  unplug q || { why "unbinding failed"; return 1; }
  status 2 && out "settings saved in /tmp/fwr-servo1-" || return 1
  finish=$(tail -n 1 /tmp/err)
  case "$finish" in
    *"finish the job: quandorctl firmware flash --restore /tmp/fwr-servo1-"*" /tmp/fwr.hex") ;;
    *) why "the last line is not the command that finishes the job: $finish"; return 1 ;;
  esac
  replug q state=/tmp/r.json || { why "the adapter did not come back"; return 1; }
  run quandorctl identify && status 2 && err "No Find Servo!" && err "answers only as its bootloader" || return 1
  run quandorctl doctor && status 2 && out "answers only as its bootloader" || return 1
  run quandorctl firmware flash /tmp/fwr.hex --keep-settings && status 2 && err "Backups next to /tmp/fwr.hex" || return 1
  run sh -c "${finish#*finish the job: }"
  status 0 && out "servo 1 runs firmware 0x14 (V1.4)" && out "settings restored" || return 1
  run quandorctl settings read --out /tmp/after.dat && status 0 || return 1
  cmp -s /tmp/before.dat /tmp/after.dat || { why "the settings read back differ from those before"; return 1; }
}
scenario "power lost during firmware flash --keep-settings: identify and doctor name the bootloader, --restore recovers the servo and its settings" recover_cli

# The same servo in the desktop program: PROGRAM MODE says "No Find Servo!"
# and the status line names the bootloader; an upgrade from the test page
# brings the servo back.
recover_desktop() {
  [ -x /opt/quandor/real_stack_drive ] || { why "the desktop program is not built"; return 1; }
  rm -f /tmp/d.json
  restart q state=/tmp/d.json --stop-after 300 || return 1
  run quandorctl firmware flash $FW
  unplug q || { why "unbinding failed"; return 1; }
  status 2 || return 1
  replug q state=/tmp/d.json || { why "the adapter did not come back"; return 1; }
  run timeout 300 real_stack_drive --recover $FW
  cp /tmp/err /tmp/out2
  status 0 && out "PROGRAM MODE: No Find Servo!" && out "status line: No Find Servo!: the servo answers only as its bootloader" &&
    out "upgrade from the test page done" && out "program page entered after the upgrade" || return 1
}
scenario "desktop program on a half-flashed servo: No Find Servo! with the bootloader on the status line, an upgrade from the test page brings it back" recover_desktop
restart q

# The row of servos: a dry run finds the feature report that starts the
# second servo's write (FF FF, ID 1, LEN, WRITE at address 6); the adapter then
# loses its power right after taking it.
unplug_each() {
  restart q fleet=0x14:0x14:0x14 || return 1
  run quandorctl settings write /tmp/s.dat --each --count 2
  status 0 || return 1
  at=$(grep '^feature' /tmp/gadget.q.log | grep -n '^feature FF FF 01 .. 03 06' | sed -n 2p | cut -d: -f1)
  [ -n "$at" ] || { why "the dry run wrote no second servo"; return 1; }
  restart q fleet=0x14:0x14:0x14 --stop-after "$at" || return 1
  quandorctl settings write /tmp/s.dat --each --count 3 >/tmp/each.out 2>/tmp/each.err &
  pid=$!
  pull_out $pid TERM || return 1
  wait_for 30 in_file /tmp/each.out "servo 2: failed" || { why "servo 2 not logged as failed"; kill -TERM $pid; return 1; }
  # Back, with the servo taken away, then the next one plugged in.
  replug q servo=none || { why "the adapter did not come back"; kill -TERM $pid; return 1; }
  wait_for 60 in_file /tmp/each.out "plug in servo 3" || { why "the row did not go on"; kill -TERM $pid; return 1; }
  restart q || return 1
  wait $pid
  RC=$?
  cp /tmp/each.out /tmp/out
  cp /tmp/each.err /tmp/err
  status 2 && out "servo 3: ok" && out "2 servos programmed, 1 failed" && err "adapter unplugged: waiting for it"
}
scenario "unplugged during settings write --each: that servo failed, the row goes on after the replug" unplug_each
restart q

# --- a user who is not root ---------------------------------------------------

as_bench() { run su bench -c "$*"; }
node_of_q() { for n in /sys/class/hidraw/hidraw*; do grep -q QA1 $n/device/../../serial 2>/dev/null && echo /dev/${n##*/}; done; }
not_root() {
  as_bench quandorctl detect && status 2 && err "Unable to connect program!" && err "70-quandor-adapter.rules" || return 1
  as_bench quandorctl doctor && status 2 && out "not allowed to open" && out "70-quandor-adapter.rules" || return 1
  node=$(node_of_q)
  [ -n "$node" ] || { why "the adapter's hidraw node was not found in sysfs"; return 1; }
  chgrp plugdev "$node" && chmod 660 "$node"  # what the udev rule does at the seat
  as_bench quandorctl ping && status 0 && out "servo 1 answered" || return 1
  as_bench quandorctl doctor && status 0 || return 1
  chown root:root "$node" && chmod 600 "$node"
}
scenario "a user who is not root: doctor names the cause and the udev rule; after the rule's mode it works" not_root

# --- doctor: the adapter there but its servo silent; a USB device without a
# hidraw node ------------------------------------------------------------------

doctor_cases() {
  restart q servo=none || return 1
  run quandorctl doctor && status 2 && out "No servo answered" || return 1
  restart q || return 1
  run quandorctl doctor && status 0 && out "answers" || return 1
  # Taken from the HID driver: the USB device stays, its hidraw node goes.
  stop q
  hid=$(basename "$(readlink -f /sys/class/hidraw/hidraw*/device | head -n 1)")
  before=$(hidraw_count)
  echo "$hid" >/sys/bus/hid/drivers/hid-generic/unbind
  wait_for 15 hidraws_are $((before - 1)) || { why "the hidraw node stayed"; return 1; }
  run quandorctl doctor
  echo "$hid" >/sys/bus/hid/drivers/hid-generic/bind
  wait_for 15 hidraws_are "$before" || { why "the hidraw node did not come back"; return 1; }
  status 2 && out "no hidraw node" || return 1
  serve q
}
scenario "doctor: no servo answering; a USB device with the IDs but no hidraw node" doctor_cases

# --- the doctor's own cases, and the timing model, through the real stack ----

# Other devices with the adapter's IDs whose makers' names go beyond ASCII,
# beside the adapter and then alone: shown as they are (UTF-8, with no UTF-8
# locale in this guest), never taken for the adapter nor written to.
odd_names() {
  for maker in "MÖBRIX" "МОБРИКС" "MOBRIX🤖"; do
    make_gadget odd --manufacturer "$maker" && serve odd || { why "the gadget named $maker did not come up"; return 1; }
    run quandorctl detect && status 0 && out "adapter: MOBRIX Quandor at /dev/hidraw" || return 1
    run quandorctl doctor && status 0 && out "maker \"$maker\"" && out "not the adapter: another device that shares the IDs" || return 1
    if [ "$maker" = "МОБРИКС" ]; then
      unplug q || { why "unbinding the adapter failed"; return 1; }
      run quandorctl doctor
      replug q || { why "the adapter did not come back"; return 1; }
      status 2 && out "maker \"$maker\"" && out "None of these is the adapter" && no_out "No servo answered" || return 1
    fi
    ! fed odd || { why "the device named $maker was written to"; return 1; }
    remove_gadget odd || { why "the gadget named $maker did not go"; return 1; }
  done
}
scenario "doctor: makers' names beyond ASCII shown as UTF-8, another device that shares the IDs, never written to" odd_names

# The adapter's node readable by all but writable by root only, the user not
# in its group: the doctor names owner, group and mode, and what fixes it,
# without the udev rule and with it.
read_only_node() {
  node=$(node_of_q)
  [ -n "$node" ] || { why "the adapter's hidraw node was not found in sysfs"; return 1; }
  grep -q '^lab:' /etc/group || echo 'lab:x:50:' >>/etc/group
  chown root:lab "$node" && chmod 644 "$node"
  as_bench quandorctl doctor
  cp /tmp/out /tmp/out.norule
  mkdir -p /etc/udev/rules.d && touch /etc/udev/rules.d/70-quandor-adapter.rules
  as_bench quandorctl doctor
  rm -f /etc/udev/rules.d/70-quandor-adapter.rules
  chown root:root "$node" && chmod 600 "$node"
  status 2 && out "The node is root:lab, mode 0644: you may read it but not write it (you are bench" &&
    out "a rule that runs later" && out "sudo chmod a+rw $node" && no_out "usermod" || return 1
  cp /tmp/out.norule /tmp/out
  out "root:lab, mode 0644: you may read it but not write it" && out "70-quandor-adapter.rules" && out "is not installed" || return 1
}
scenario "doctor: the adapter's node root:lab 0644, the user not in lab: read but not write, and what fixes it" read_only_node

# hidapi's start refused (a stand-in library in front of it, as under a
# Windows without the device functions hidapi needs): the doctor names the
# library and its reason, and gives no advice about cables or ports.
hid_library_fails() {
  fault=/opt/quandor/libhid_init_fault.so
  [ -f $fault ] || { why "the stand-in library is not built"; return 1; }
  run env LD_PRELOAD=$fault quandorctl detect
  status 2 && err "The HID library could not be started. It says: stand-in failure" || return 1
  run env LD_PRELOAD=$fault quandorctl doctor
  status 2 && out "The HID library (hidapi) did not start: stand-in failure (LD_PRELOAD)" &&
    no_out "another USB cable" && no_out "HID devices with" || return 1
}
scenario "doctor: the HID library does not start: named with its reason, no hardware advice" hid_library_fails

# Nothing answers behind the adapter: the doctor says so and does not claim
# that the adapter works, which no reply of the adapter's own could show.
nothing_answers() {
  restart q servo=none || return 1
  run quandorctl doctor && status 2 && out "No servo answered" && no_out "adapter works" || return 1
  restart q
}
scenario "doctor: no servo answers: said, without claiming the adapter works" nothing_answers

# The timing model paces the replies only: a request of many reports is
# taken at once, as the kernel's HID gadget keeps one report at a time. The
# two runs are timed, beside the same commands in-process at timing=low.
timing_low() {
  restart q timing=low || return 1
  run quandorctl settings read --out /tmp/low.dat && status 0 || return 1
  start=$(now_ms)
  run quandorctl settings write /tmp/low.dat
  write_ms=$(($(now_ms) - start))
  status 0 && out "Read back: addresses 6..49 agree" || return 1
  start=$(now_ms)
  run quandorctl firmware flash $FW
  flash_ms=$(($(now_ms) - start))
  status 0 && out "upgrade done: 96 blocks taken" || return 1
  low_write=$write_ms
  low_flash=$flash_ms
}
low_flash=""
scenario "timing=low through the real stack: settings write and firmware flash of 96 blocks pass" timing_low
if [ -n "$low_flash" ]; then
  if sim_write=$(timed 1 quandorctl --simulate=timing=low settings write /tmp/low.dat) &&
    sim_flash=$(timed 1 quandorctl --simulate=timing=low firmware flash $FW); then
    say "FIGURE at timing=low (program start included): settings write $low_write ms through USB, $sim_write ms with --simulate=timing=low; firmware flash of 96 blocks $low_flash ms through USB, $sim_flash ms with --simulate=timing=low"
  else
    say "FIGURE at timing=low: failed simulated"
  fi
fi
restart q

# --- the desktop program, offscreen, on the real transport --------------------

desktop() {
  [ -x /opt/quandor/real_stack_drive ] || { why "the desktop program is not built"; return 1; }
  restart q version=0x21 || return 1  # a firmware whose page shows Ra
  run timeout 120 real_stack_drive
  cp /tmp/err /tmp/out2
  status 0 && out "program page entered" && out "READ shown" && out "WRITE read back equal" || return 1
}
scenario "desktop program: PROGRAM MODE finds the adapter, READ shows, WRITE reads back equal" desktop

# --- figures: the same exchanges through USB and in-process ----------------

figure() {
  label=$1
  n=$2
  shift 2
  usb=$(timed "$n" quandorctl "$@") || { say "FIGURE $label: failed through USB"; return; }
  sim=$(timed "$n" quandorctl --simulate=timing=none "$@") || { say "FIGURE $label: failed simulated"; return; }
  say "FIGURE $label: $((usb / n)) ms through USB, $((sim / n)) ms with --simulate=timing=none (each of $n runs, program start included)"
}
restart q
figure "ping" 10 ping
figure "READ of 50 bytes" 10 read 0 50
# The servo's own settings written back over themselves.
bytes=$(quandorctl read 6 44 | cut -d: -f2 | sed 's/\([0-9A-F][0-9A-F]\)/0x\1/g')
figure "WRITE of 44 bytes" 10 write 6 $bytes
figure "upgrade of 96 blocks" 1 firmware flash $FW
# The cost of one block with the program's start taken out: the difference
# between 96 and 48 blocks, through USB and in-process.
per_block() {
  u96=$(timed 1 quandorctl firmware flash $FW) && u48=$(timed 1 quandorctl firmware flash $FW48) &&
    s96=$(timed 1 quandorctl --simulate=timing=none firmware flash $FW) &&
    s48=$(timed 1 quandorctl --simulate=timing=none firmware flash $FW48) ||
    { say "FIGURE upgrade per block: a flash failed"; return; }
  say "FIGURE upgrade per block (96 less 48 blocks): $(((u96 - u48) * 10 / 48)) tenths of a ms through USB, $(((s96 - s48) * 10 / 48)) with --simulate=timing=none"
}
per_block
stop q

# --- Python: the example script on the real transport, when test-usb.sh put
# the module in (scripts/usb-vm/python.sh) -----------------------------------
[ -f /python.sh ] && . /python.sh

# --- Windows: quandorctl.exe under wine, when test-usb.sh put its rig in ----
# (scripts/usb-vm/wine/scenarios.sh; keep this the last block).
[ -f /windows.sh ] && . /windows.sh
