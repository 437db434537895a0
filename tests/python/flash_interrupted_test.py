"""A flash that ends early, however it ends: the exception says where the
servo stands, and the calls it prints bring the servo and its settings back
as they stand."""

import _thread
import re

import pytest

import quandor


class Undecided:
    def __bool__(self):
        raise RuntimeError("cannot say")


def raising(block, blocks):
    if block == 2:
        raise ZeroDivisionError("the bar broke")


def undecided(block, blocks):
    return Undecided() if block == 2 else None


def stopping(block, blocks):
    return block < 2


def ctrl_c(block, blocks):
    if block == 2:
        _thread.interrupt_main()


# How the flash ends after block 2, and what it raises.
ENDINGS = {
    "callback raises": (raising, ZeroDivisionError),
    "callback's answer cannot be a bool": (undecided, RuntimeError),
    "callback says stop": (stopping, quandor.Cancelled),
    "Ctrl-C": (ctrl_c, KeyboardInterrupt),
}


def told(error):
    return "\n".join([str(error), *getattr(error, "__notes__", [])])


@pytest.mark.parametrize("progress, raised", ENDINGS.values(), ids=ENDINGS.keys())
def test_after_block_one_the_way_back_works_as_printed(sim, firmware_file, tmp_path, progress, raised):
    adapter = sim("id=3,newversion=0x15")
    adapter.identify().set(Torque=700)
    backup = tmp_path / "backup.dat"
    with pytest.raises(raised) as ended:
        adapter.flash(firmware_file, keep_settings=True, backup=backup, progress=progress)
    text = told(ended.value)
    assert "only as its bootloader" in text and "2 of 8 blocks" in text, text
    assert str(backup) in text
    assert adapter.ping(id=1) == 1  # the bootloader; the servo is 3

    calls = re.findall(r"adapter(?:\.\w+\([^()]*\))+", text)
    assert [c.split("(")[0] for c in calls] == ["adapter.flash", "adapter.identify"], text
    for call in calls:
        eval(call, {"adapter": adapter})
    servo = adapter.identify()
    assert (servo.id, servo.firmware, servo.settings().Torque) == (3, "0x15", 700)


def test_ctrl_c_before_block_one_leaves_the_firmware(firmware_file, tmp_path):
    first = []

    def interrupt_on_first_packet(line):
        if not first:
            first.append(line)
            _thread.interrupt_main()

    adapter = quandor.open(simulate="", trace=interrupt_on_first_packet)
    try:
        with pytest.raises(KeyboardInterrupt) as ended:
            adapter.flash(firmware_file)
        text = told(ended.value)
        assert "unchanged" in text and "bootloader" not in text, text
        assert adapter.identify().firmware == "0x14"
    finally:
        adapter.close()
