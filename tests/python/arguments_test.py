"""Arguments the module refuses before it does anything: a bad one raises
UsageError, naming it, and no text reaches the core cut off at a NUL."""

import _thread
import threading
import time

import pytest

import quandor

NUL = "\x00"


# Each call names a file or an option with a NUL in it. Cut off at the NUL,
# each would do something: save y.dat, read x.dat, flash fw.bin as a hex
# file, lock s.json.
NUL_CALLS = {
    "Settings.save": lambda a, d: quandor.Settings().save(f"{d}/y.dat{NUL}.txt"),
    "Settings.load": lambda a, d: quandor.Settings.load(f"{d}/x.dat{NUL}.txt"),
    "load_firmware": lambda a, d: quandor.load_firmware(f"{d}/fw.bin{NUL}.hex"),
    "flash": lambda a, d: a.flash(f"{d}/fw.bin{NUL}.hex"),
    "flash backup": lambda a, d: a.flash(f"{d}/fw.bin", keep_settings=True, backup=f"{d}/b.dat{NUL}x"),
    "write_settings": lambda a, d: a.identify().write_settings(f"{d}/x.dat{NUL}.txt"),
    "diff": lambda a, d: a.identify().diff(f"{d}/x.dat{NUL}.txt"),
    "bytes path": lambda a, d: quandor.Settings.load(f"{d}/x.dat{NUL}.txt".encode()),
    "simulate": lambda a, d: quandor.open(simulate=f"state={d}/s.json{NUL}x"),
    "identify": lambda a, d: a.identify(for_=f"program{NUL}"),
    "set": lambda a, d: a.identify().set(FailSafe=f"HOLD{NUL}x"),
}


@pytest.mark.parametrize("call", NUL_CALLS.values(), ids=NUL_CALLS.keys())
def test_nul_is_refused_never_cut_off(sim, tmp_path, firmware_file, call):
    adapter = sim()
    adapter.identify().settings().save(tmp_path / "x.dat")
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(quandor.UsageError, match="NUL"):
        call(adapter, tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert adapter.ping() == 1  # nothing was flashed


BAD_ARGUMENTS = {
    "ping beyond a C int": lambda a: a.ping(2**31),
    "ping of a text": lambda a: a.ping("1"),
    "read count beyond 64 bits": lambda a: a.read(0, 2**70, id=1),
    "simulate a number": lambda a: quandor.open(simulate=5),
    "trace a number": lambda a: quandor.open(simulate="", trace=12345),
    "monitor for nan seconds": lambda a: a.identify().monitor(seconds=float("nan")),
    "monitor for a text": lambda a: a.identify().monitor(seconds="10"),
    "monitor interval beyond 64 bits": lambda a: a.identify().monitor(interval_ms=2**64),
    "goal beyond 64 bits": lambda a: a.identify().goal(2**64),
    "torque of a text": lambda a: a.identify().torque("off"),
    "cycle count below 0": lambda a: a.identify().cycle(count=-1),
    "pulse width beyond a C int": lambda a: a.pulse(2**31),
    "flash progress not callable": lambda a: a.flash("fw.bin", progress=5),
    "identify for a number": lambda a: a.identify(for_=1),
}


@pytest.mark.parametrize("call", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_arguments_raise_usage_error(sim, firmware_file, monkeypatch, call):
    monkeypatch.chdir(firmware_file.parent)
    with pytest.raises(quandor.UsageError):
        call(sim())


def test_trace_true_prints_each_packet(capfd):
    with quandor.open(simulate="", trace=True) as adapter:
        adapter.ping()
    assert "> FF FF FE 02 01 FE" in capfd.readouterr().err


def test_open_waiting_for_a_state_file_hears_ctrl_c(tmp_path):
    state = f"state={tmp_path / 's.json'}"
    with quandor.open(simulate=state):
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            threading.Timer(0.3, _thread.interrupt_main).start()
            quandor.open(simulate=state)  # the other holds it for up to 30 s
        assert time.monotonic() - started < 20
