# The quandor Python module on the real transport: docs/program_row.py, the
# example a new user runs first (the Python tests run it on the simulator), run
# as written against the gadget's adapter. Sourced by scenarios.sh, whose
# helpers it uses, when scripts/test-usb.sh put the module and the script in
# /opt/quandor/python. The host's own python3 runs in a chroot on the host's
# root (host_mount), the module on its path from /run/python there.

# in_python CMD...: a command on the host's root, in /tmp, the module found.
in_python() {
  chroot $H /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root PYTHONPATH=/run/python PYTHONDONTWRITEBYTECODE=1 \
    /bin/sh -c 'cd /tmp && exec "$@"' in_python "$@"
}

python_row() {
  host_mount || return 1
  mkdir -p $H/run/python && mount -o bind /opt/quandor/python $H/run/python ||
    { why "the module did not mount inside the chroot"; return 1; }
  restart q || return 1
  # The file to program: the servo's settings with Torque=700, which the
  # servo then no longer has.
  run quandorctl settings set Torque=700 && status 0 || return 1
  run quandorctl settings read --out /tmp/row.dat && status 0 || return 1
  run quandorctl settings set Torque=600 && status 0 || return 1
  run quandorctl settings diff /tmp/row.dat && status 4 && out "Torque" || return 1
  cp $FW /tmp/row.hex
  start=$(now_ms)
  run in_python python3 /run/python/program_row.py row.dat --count 1 --firmware row.hex --bar none
  ms=$(($(now_ms) - start))
  status 0 && out "upgraded to" && out "written and verified" && out "1 programmed, 0 failed" || return 1
  say "FIGURE python: program_row.py, one servo with an upgrade of 96 blocks: $ms ms (Python's start over 9p included)"
  # quandorctl finds what the script wrote.
  run quandorctl settings diff /tmp/row.dat && status 0 && out "agree" || return 1
}
scenario "python: docs/program_row.py programs a servo through the real stack (upgrade kept its settings, the file written and verified)" python_row
stop q
