"""No output of a call replaces a file that the call reads or the state file
of an open simulator, under any of its names: it is refused before anything
is written or sent."""

import json

import pytest

import quandor

# What names the file each call would write over, by a name of its own.
TARGETS = {
    "flash backup, the firmware file": ("flash", lambda d: d / "fw.bin"),
    "flash backup, the firmware file by another name": ("flash", lambda d: d / "sub" / ".." / "fw.bin"),
    "flash backup, the state file": ("flash", lambda d: d / "s.json"),
    "Settings.save, the state file": ("save", lambda d: d / "s.json"),
    "Settings.save, a state file not yet written": ("save", lambda d: d / "new.json"),
}


@pytest.mark.parametrize("call, target", TARGETS.values(), ids=TARGETS.keys())
def test_outputs_never_replace_inputs(tmp_path, firmware_file, call, target):
    (tmp_path / "sub").mkdir()
    with quandor.open(simulate=f"state={tmp_path / 's.json'}") as adapter:
        adapter.identify().set(Torque=805)
    path = target(tmp_path)
    state = tmp_path / ("new.json" if path.name == "new.json" else "s.json")
    before = path.read_bytes() if path.exists() else None

    with quandor.open(simulate=f"state={state}") as adapter:
        settings = quandor.Settings()
        with pytest.raises(quandor.UsageError, match="name another file"):
            if call == "flash":
                adapter.flash(firmware_file, keep_settings=True, backup=path, force=True)
            else:
                settings.save(path)
        assert adapter.ping() == 1  # nothing was flashed

    if before is not None:
        assert path.read_bytes() == before
    assert "registers" in json.loads(state.read_text())  # the simulator's, not settings
    with quandor.open(simulate=f"state={tmp_path / 's.json'}") as adapter:
        assert adapter.identify().settings().Torque == 805
