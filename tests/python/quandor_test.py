"""The quandor module against the simulator: each call does what its quandorctl
command does, and each failure raises the exception that mirrors its exit code."""

import _thread
import threading
import time

import pytest

import quandor

DEADLINE = 30  # seconds; generous, for a busy machine


def test_identify_reports_the_servo(sim):
    with quandor.open(simulate="id=3,version=0x15,order=big") as adapter:
        assert adapter.ping() == 3
        servo = adapter.identify()
        assert (servo.id, servo.firmware, servo.byte_order) == (3, "0x15", "big")
        assert servo.family is not None
        assert servo.scheme in ("absolute", "relative")
    assert adapter.closed
    with pytest.raises(quandor.UsageError, match="closed"):
        adapter.ping()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: quandor.open(simulate="id=300"), quandor.UsageError),
        (lambda: quandor.open(simulate="nonsense"), quandor.UsageError),
        (lambda: quandor.open(simulate="adapter=none"), quandor.AdapterError),
        (lambda: quandor.open(simulate="servo=none").identify(), quandor.AdapterError),
        (lambda: quandor.open(simulate="version=0x11").identify(), quandor.AdapterError),
        (lambda: quandor.open(simulate="").ping(id=255), quandor.UsageError),
        (lambda: quandor.open(simulate="").identify(for_="test"), quandor.UsageError),
        (lambda: quandor.load_firmware("missing.hex"), quandor.FileError),
        (lambda: quandor.load_firmware("firmware.txt"), quandor.FileError),
        (lambda: quandor.Settings.load("missing.dat"), quandor.FileError),
    ],
)
def test_bad_calls_raise(call, error):
    with pytest.raises(error):
        call()


def test_old_firmware_names_its_version(sim):
    with pytest.raises(quandor.AdapterError) as raised:
        sim("version=0x11").identify()
    assert "0x11" in raised.value.detail


# A fault of the simulator, the call it hits and what it must raise; the
# message, step or detail must say what happened.
FAULTS = [
    ("drop=1", lambda a: a.ping(), quandor.AdapterError, "timeout"),
    ("refuse=1", lambda a: a.ping(), quandor.AdapterError, "refused"),
    ("badsum=1", lambda a: a.ping(), quandor.AdapterError, "checksum"),
    ("drop=2", lambda a: a.identify().id, quandor.AdapterError, "read of addresses 0..2"),
    ("refuse=2", lambda a: a.identify().settings(), quandor.AdapterError, "refused"),
    ("unplug=1", lambda a: a.identify(), quandor.AdapterError, "No Find Servo!"),
    ("stuck=2", lambda a: a.flash(pytest.firmware), quandor.AdapterError, "asked for again"),
    ("drop=3", lambda a: a.flash(pytest.firmware), quandor.AdapterError, "upgrade error"),
]


@pytest.mark.parametrize("options, call, error, text", FAULTS)
def test_faults_raise_the_right_error(sim, firmware_file, options, call, error, text):
    pytest.firmware = str(firmware_file)
    with pytest.raises(error) as raised:
        call(sim(options))
    e = raised.value
    assert text in f"{e} {getattr(e, 'step', '')} {getattr(e, 'detail', '')}"


def test_read_gives_the_registers(sim):
    adapter = sim("id=3,version=0x15")
    data = adapter.read(0, 50, id=3)
    assert len(data) == 50 and data[2] == 0x15
    with pytest.raises(quandor.AdapterError, match="Read Servo Fail!"):
        adapter.read(0, 3, id=4)
    with pytest.raises(quandor.UsageError):
        adapter.read(0, 0, id=3)


def test_refused_write_names_the_field(sim):
    # identify and set each: a ping, a read and two mode writes; then set's
    # settings read and its write, the tenth reply
    servo = sim("refuse=10").identify()
    with pytest.raises(quandor.AdapterError) as raised:
        servo.set(Torque=700)
    assert "Write Servo Fail!" in str(raised.value)
    assert raised.value.step == "write of Torque"
    assert "refused" in raised.value.detail


def test_settings_round_trip_through_a_file(sim, tmp_path):
    servo = sim("id=3").identify()
    settings = servo.settings()
    fields = settings.to_dict()
    assert fields["ServoId"] == 3 and settings.ServoId == 3 and settings["Torque"] == fields["Torque"]
    with pytest.raises(AttributeError):
        settings.NoSuchField
    path = tmp_path / "servo.dat"
    settings.save(path)
    assert quandor.Settings.load(path) == settings
    assert len(path.read_bytes()) == 50

    assert servo.set(Torque=700, FailSafe="HOLD") == []
    changed = servo.settings()
    assert changed.Torque == 700 and changed != settings
    assert [(d.name, d.servo, d.file) for d in servo.diff(path)] == [
        ("Torque", 700, settings.Torque),
        ("FailSafe", changed.FailSafe, settings.FailSafe),
    ]
    with pytest.raises(quandor.SettingsDiffer) as raised:
        servo.diff(path, check=True)
    assert len(raised.value.differences) == 2

    assert servo.write_settings(path) == []
    assert servo.diff(path, check=True) == []
    assert servo.write_settings(changed) == []
    assert servo.settings().Torque == 700


def test_write_names_what_the_rules_changed(sim, tmp_path):
    servo = sim().identify()
    path = tmp_path / "punch.dat"
    servo.settings().save(path)
    data = bytearray(path.read_bytes())
    data[17:19] = (1000).to_bytes(2, "little")  # Punch 1000: the page holds it to 511
    path.write_bytes(bytes(data))
    changes = servo.write_settings(str(path))
    assert [(c.name, c.source, c.given, c.sent) for c in changes] == [("Punch", "file", 1000, 511)]
    assert servo.settings().Punch == 511


def test_files_that_do_not_fit(sim, tmp_path):
    servo = sim("version=0x14").identify()
    other = tmp_path / "other.dat"
    sim("version=0x22").identify().settings().save(other)
    with pytest.raises(quandor.FileError, match="Firmware Version error"):
        servo.write_settings(other)
    with pytest.raises(quandor.FileError, match="Firmware Version error"):
        servo.diff(other)
    short = tmp_path / "short.dat"
    short.write_bytes(b"\0" * 10)
    with pytest.raises(quandor.FileError) as raised:
        servo.write_settings(short)
    assert raised.value.path == str(short)
    with pytest.raises(quandor.FileError):
        servo.settings().save(tmp_path / "no-such-folder" / "a.dat")


@pytest.mark.parametrize(
    "fields, text",
    [
        ({"Bogus": 1}, "is not a setting"),
        ({"ServoId": 4}, "cannot be changed"),
        ({"Torque": -1}, "switch"),
        ({"FailSafe": "MAYBE"}, "takes OFF, ON or HOLD"),
        ({"MinAngle": 900, "MaxAngle": 100}, "above"),
        ({"DeadBand": 9}, "1..5"),
        ({}, "at least one"),
    ],
)
def test_set_refuses_before_sending(sim, fields, text):
    servo = sim().identify()
    before = servo.settings()
    with pytest.raises(quandor.UsageError, match=text):
        servo.set(**fields)
    assert servo.settings() == before


def test_set_reports_what_the_rules_changed(sim):
    servo = sim().identify()
    changes = servo.set(Torque=5000, DeadBand=3)
    assert [(c.name, c.source, c.given, c.sent) for c in changes if c.name == "Torque"] == [
        ("Torque", "asked", 5000, 1023)
    ]
    assert servo.settings().Torque == 1023


def test_pulse_is_held_to_the_adapters_range(sim):
    adapter = sim()
    assert adapter.pulse(3000, period=2000, adjust=-10) == {"width": 2500, "period": 4000, "adjust": -10}
    adapter.pulse_off()
    adapter.pulse_on()
    with pytest.raises(quandor.UsageError):
        adapter.pulse(1500, adjust=300)


def test_goal_moves_the_servo_and_monitor_watches_it(sim):
    servo = sim("speed=4000").identify()
    servo.goal(800)
    readings = []
    deadline = time.monotonic() + DEADLINE
    for reading in servo.monitor(seconds=0, interval_ms=10):
        readings.append(reading)
        if abs(reading.position - 800) <= 5 or time.monotonic() > deadline:
            break
    assert abs(readings[-1].position - 800) <= 5
    assert all(a.time < b.time for a, b in zip(readings, readings[1:]))
    assert abs(servo.status().position - 800) <= 5
    servo.torque(False)
    with pytest.raises(quandor.UsageError):
        servo.goal(2000)


def test_monitor_ends_after_its_seconds(sim):
    servo = sim().identify()
    readings = list(servo.monitor(seconds=0.2, interval_ms=50))
    assert readings and all(r.time < 0.2 + 0.05 for r in readings)


def test_cycle_yields_each_reversal_and_holds_the_adapter(sim):
    adapter = sim("speed=4000")
    servo = adapter.identify()
    with servo.cycle(count=3) as cycle:
        reversals = [next(cycle)]
        with pytest.raises(quandor.UsageError, match="busy"):
            adapter.ping()
        reversals += list(cycle)
    assert [r.number for r in reversals] == [1, 2, 3]
    assert reversals[0].side != reversals[1].side
    assert not reversals[0].timed and reversals[1].timed and reversals[1].rpm > 0
    assert adapter.ping() == 1


def test_cycle_stall_raises(sim):
    servo = sim("reach=300:700").identify()
    with pytest.raises(quandor.AdapterError, match="no progress"):
        for _ in servo.cycle():
            pass


def test_load_firmware(firmware_file):
    firmware = quandor.load_firmware(firmware_file)
    assert (firmware.type, firmware.length, firmware.blocks) == ("bin", 512, 8)


def test_flash_reports_each_block(sim, firmware_file):
    adapter = sim("newversion=0x15")
    seen = []
    result = adapter.flash(firmware_file, progress=lambda block, count: seen.append((block, count)))
    assert seen == [(n, 8) for n in range(1, 9)]
    assert (result.accepted, result.firmware, result.backup, result.restored) == (8, "0x15", None, False)
    assert adapter.identify().firmware == "0x15"


def test_flash_cancelled_by_its_callback(sim, firmware_file):
    adapter = sim()
    with pytest.raises(quandor.Cancelled) as raised:
        adapter.flash(quandor.load_firmware(firmware_file), progress=lambda block, count: block < 2)
    assert "2 blocks were taken" in str(raised.value)
    with pytest.raises(ZeroDivisionError):
        adapter.flash(firmware_file, progress=lambda block, count: 1 / 0)
    assert adapter.ping(id=1) == 1  # the bootloader: the firmware is incomplete


def test_flash_keeps_the_settings(sim, firmware_file, tmp_path):
    adapter = sim("newversion=0x15")
    servo = adapter.identify()
    servo.set(Torque=700, Direction="CCW")
    before = servo.settings()
    backup = tmp_path / "backup.dat"
    result = adapter.flash(firmware_file, keep_settings=True, backup=backup)
    assert (result.backup, result.restored, result.firmware) == (str(backup), True, "0x15")
    assert quandor.Settings.load(backup) == before
    after = adapter.identify().settings()
    assert (after.Torque, after.Direction) == (700, before.Direction)

    # A backup is never replaced unless forced: nothing is upgraded.
    with pytest.raises(quandor.FileError):
        adapter.flash(firmware_file, keep_settings=True, backup=backup)
    assert adapter.flash(firmware_file, keep_settings=True, backup=backup, force=True).restored
    default = adapter.flash(firmware_file, keep_settings=True)
    assert default.backup.startswith(str(tmp_path / "fw-servo1-"))
    with pytest.raises(quandor.UsageError):
        adapter.flash(firmware_file, backup=backup)


def test_ctrl_c_cancels_a_flash_and_a_monitor(sim, firmware_file):
    adapter = sim("timing=low")

    def interrupt(block, count):
        if block == 2:
            _thread.interrupt_main()

    with pytest.raises(KeyboardInterrupt):
        adapter.flash(firmware_file, progress=interrupt)
    assert adapter.ping(id=1) == 1  # usable, its bootloader on the line

    adapter = sim("timing=low")
    servo = adapter.identify()
    threading.Timer(0.2, _thread.interrupt_main).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        for _ in servo.monitor(seconds=0, interval_ms=500):
            pass
    assert time.monotonic() - started < DEADLINE
    assert adapter.ping() == 1

    # Ctrl-C while the loop's body runs: leaving the with block ends the cycle.
    adapter = sim("speed=4000")
    with pytest.raises(KeyboardInterrupt):
        with adapter.identify().cycle() as cycle:
            for _ in cycle:
                _thread.interrupt_main()
                time.sleep(1)  # Python raises it here, not in the module
    assert adapter.ping() == 1

    # Ctrl-C while the module waits for the next reversal: the cycle ends
    # there. The signal comes with the first packet after the call began.
    armed = threading.Event()

    def interrupt_on_packet(line):
        if armed.is_set():
            armed.clear()
            _thread.interrupt_main()

    adapter = quandor.open(simulate="timing=low", trace=interrupt_on_packet)
    try:
        cycle = adapter.identify().cycle()
        armed.set()
        with pytest.raises(KeyboardInterrupt):
            next(cycle)
        assert adapter.ping() == 1
    finally:
        adapter.close()


def test_long_calls_release_the_gil(sim, firmware_file):
    adapter = sim("timing=low")
    done = threading.Event()
    ticks = 0

    def flash():
        adapter.flash(firmware_file)
        done.set()

    worker = threading.Thread(target=flash)
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    assert ticks > 5


def test_trace_sees_each_packet(sim):
    lines = []
    adapter = quandor.open(simulate="drop=2", trace=lines.append)
    adapter.ping()
    with pytest.raises(quandor.AdapterError):
        adapter.ping()
    adapter.close()
    reply = next(i for i, line in enumerate(lines) if line.startswith("<"))
    assert lines[reply - 1] == "> FF FF FE 02 01 FE" and lines[reply].startswith("< FF FF 01")
    assert "! timeout" in lines


def test_state_file_is_saved_on_close(tmp_path):
    state = f"state={tmp_path / 's.json'}"
    with quandor.open(simulate=state) as adapter:
        adapter.identify().set(Torque=600)
    with quandor.open(simulate=state) as adapter:
        assert adapter.identify().settings().Torque == 600


def test_devices_lists_without_failing():
    assert all(isinstance(d, quandor.Device) for d in quandor.devices())


def test_stub_names_what_the_module_has():
    import ast
    import pathlib

    stub = ast.parse((pathlib.Path(__file__).parents[2] / "python" / "quandor.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            declared[node.name] = {
                n.target.id if isinstance(n, ast.AnnAssign) else n.name
                for n in node.body
                if isinstance(n, (ast.FunctionDef, ast.AnnAssign))
            }
        elif isinstance(node, ast.FunctionDef):
            declared[node.name] = set()
    public = {name for name in dir(quandor) if not name.startswith("_")}
    assert public == set(declared) - {"PathLike"}
    for name, members in declared.items():
        if name == "PathLike":
            continue
        have = {m for m in dir(getattr(quandor, name)) if not m.startswith("_")}
        if isinstance(getattr(quandor, name), type) and not issubclass(getattr(quandor, name), Exception):
            assert have == {m for m in members if not m.startswith("_")}, name


def test_the_example_programs_a_row_of_one(firmware_file, tmp_path):
    """docs/program_row.py as a new user first runs it: on the simulator, with
    an upgrade. The USB step runs the same script against the real adapter."""
    import os
    import pathlib
    import subprocess
    import sys

    with quandor.open(simulate="") as adapter:
        servo = adapter.identify()
        servo.set(Torque=700)
        servo.settings().save(tmp_path / "row.dat")
    script = pathlib.Path(__file__).parents[2] / "docs" / "program_row.py"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(quandor.__file__))
    done = subprocess.run(
        [sys.executable, script, "row.dat", "--count", "1", "--firmware", firmware_file, "--bar", "none",
         "--simulate", ""],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=DEADLINE * 4)
    assert done.returncode == 0, done.stdout + done.stderr
    for line in ("servo 1, firmware", "upgraded to", "written and verified",
                 "1 programmed, 0 failed"):
        assert line in done.stdout, done.stdout
