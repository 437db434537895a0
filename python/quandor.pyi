"""Program and test digital servos through the Quandor adapter, or its simulator.

Every call runs the same operation as the quandorctl command of that name,
with the same checks; a failure raises, a refusal is never a success.
"""

import os
from typing import Callable, Iterator, Literal, Optional, Union

__version__: str

PathLike = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class QuandorError(Exception): ...

class UsageError(QuandorError, ValueError):
    """A bad argument (of the wrong type, out of its range, a text or path
    with a NUL character in it, an output that would replace an input):
    nothing was sent or written."""

class AdapterError(QuandorError):
    """The adapter or the servo failed, refused or did not answer."""

    step: str
    """The exchange it stopped at: "write of Torque", "ping on ID 254"."""
    detail: str
    """Why: "timeout", or the servo's error bits for a refusal."""
    def __init__(self, message: str, step: str = ..., detail: str = ...) -> None: ...

class Cancelled(AdapterError):
    """A flash stopped by its progress callback before it completed."""

class FileError(QuandorError, OSError):
    """A file that cannot be used: missing, short, of another firmware family, unwritable."""

    path: str
    def __init__(self, message: str, path: str = ...) -> None: ...

class SettingsDiffer(QuandorError):
    """Servo.diff(check=True): the servo's settings differ from the file's."""

    differences: list[Difference]
    def __init__(self, message: str, differences: list[Difference] = ...) -> None: ...

class Device:
    """A HID device with the adapter's USB IDs, as `quandorctl doctor` lists it."""

    path: str
    manufacturer: str
    product: str
    serial: str
    opens: bool
    open_problem: str
    could_be_adapter: bool

class Settings:
    """A servo's settings (addresses 0..49) by the names the command line prints."""

    def __init__(self) -> None: ...
    def to_dict(self) -> dict[str, int]: ...
    def save(self, path: PathLike) -> None:
        """Saves them as a parameter file (.dat); FileError when it cannot be
        written, UsageError when path is the state file of an open simulator."""
    @staticmethod
    def load(path: PathLike) -> Settings:
        """Reads a parameter file; FileError when it is missing or short."""
    def __getattr__(self, name: str) -> int: ...
    def __getitem__(self, name: str) -> int: ...

class Change:
    """A field the program page's rules changed on the way to the servo."""

    name: str
    source: Literal["file", "asked", "servo"]
    """What given is: the file's value, the value asked for, or the servo's own
    (a field another one dragged along)."""
    given: int
    sent: int

class Difference:
    """A field on which the servo and what writing a file sends differ."""

    name: str
    servo: int
    file: int

class Firmware:
    """A firmware file, loaded and checked."""

    path: str
    type: Literal["hex", "bin"]
    length: int
    blocks: int

class Status:
    position: int
    speed: int
    load: int

class Reading:
    time: float
    """Seconds since the watch began."""
    position: int
    speed: int
    load: int

class Reversal:
    """One reversal of the position cycle and the traverse that ended in it."""

    number: int
    side: Literal["minimum", "maximum"]
    limit: int
    ticks: int
    ms: int
    timed: bool
    """False for the first traverse (from where the servo stood) and one of no ticks."""
    sec_per_60: float
    rpm: int

class FlashResult:
    accepted: int
    """Blocks the bootloader took."""
    resends: int
    firmware: str
    """What the servo runs now: "0x15"."""
    backup: Optional[str]
    """Where keep_settings saved the settings."""
    restored: bool

class Monitor(Iterator[Reading]):
    def __next__(self) -> Reading: ...

class Cycle(Iterator[Reversal]):
    def __next__(self) -> Reversal: ...
    def close(self) -> None:
        """Ends the cycle at its next tick; from any thread, also while another
        thread iterates, whose loop then ends."""
    def __enter__(self) -> Cycle: ...
    def __exit__(self, *args: object) -> None: ...

class Servo:
    """The servo that Adapter.identify() found. Each call finds it again, as each
    quandorctl command does, so a servo swapped in between is the one used."""

    @property
    def id(self) -> int: ...
    @property
    def firmware(self) -> str:
        """The firmware version: "0x15"."""
    @property
    def byte_order(self) -> Literal["big", "little"]: ...
    @property
    def scheme(self) -> str:
        """The pulse scheme: "absolute" or "relative"."""
    @property
    def gains(self) -> str: ...
    @property
    def family(self) -> Optional[int]: ...
    def settings(self) -> Settings:
        """`settings read`: all settings, as the servo holds them."""
    def write_settings(self, settings: Union[Settings, PathLike]) -> list[Change]:
        """`settings write FILE`: the program page's OPEN rules, WRITE, and a
        read-back compare. Returns what the rules changed."""
    def set(self, **fields: Union[int, str]) -> list[Change]:
        """`settings set NAME=VALUE ...`: Torque=500, FailSafe="HOLD", DeadBand=3.
        Returns what the page's rules changed."""
    def diff(self, path: PathLike, *, check: bool = False) -> list[Difference]:
        """`settings diff FILE`; with check=True a difference raises SettingsDiffer."""
    def goal(self, position: int) -> None:
        """`position goal N` (0..1023)."""
    def torque(self, on: bool) -> None:
        """`position torque on|off`."""
    def status(self) -> Status:
        """One reading of position, speed and load; nothing is written."""
    def monitor(self, *, seconds: float = 10.0, interval_ms: int = 20) -> Monitor:
        """`position monitor`: readings at a steady pace for seconds (0: until
        the loop stops or Ctrl-C)."""
    def cycle(self, *, count: int = 0) -> Cycle:
        """`position cycle`: each reversal as it happens; count 0 runs until the
        loop stops, close() or Ctrl-C. A stall raises AdapterError."""

class Adapter:
    """The adapter, real or simulated. A context manager that closes it."""

    @property
    def closed(self) -> bool: ...
    @property
    def name(self) -> str: ...
    def close(self) -> None:
        """Closes it, saving the simulator's state file when it has one."""
    def __enter__(self) -> Adapter: ...
    def __exit__(self, *args: object) -> None: ...
    def ping(self, id: int = 254) -> int:
        """`ping`: the ID that answered."""
    def read(self, address: int, count: int, *, id: int) -> bytes:
        """`read ADDR COUNT --id ID`: registers as the servo holds them, in its byte order."""
    def identify(self, *, for_: Literal["program", "position"] = "program") -> Servo:
        """`identify --for`: finds the servo, checks its firmware and sets it up
        for the page; the adapter is left in bus mode."""
    def pulse(self, width: int, *, period: int = 20000, adjust: int = 0) -> dict[str, int]:
        """`pulse WIDTH`: the test signal; returns the width and period sent
        (held to 500..2500 and 4000..40000)."""
    def pulse_off(self) -> None: ...
    def pulse_on(self) -> None: ...
    def flash(
        self,
        firmware: Union[Firmware, PathLike],
        *,
        keep_settings: bool = False,
        backup: Optional[PathLike] = None,
        force: bool = False,
        progress: Optional[Callable[[int, int], Optional[bool]]] = None,
    ) -> FlashResult:
        """`firmware flash`: progress(block, blocks) after each block taken;
        returning False cancels (Cancelled), as does Ctrl-C (KeyboardInterrupt).
        backup is never the firmware file or an open simulator's state file
        (UsageError). An upgrade that ends after its first block, however it
        ends, says so in its exception (or, for one of the callback's or Ctrl-C,
        in the exception's note): the servo answers only as its bootloader,
        where its settings were kept, and the calls that bring it back."""

def open(*, simulate: Union[None, bool, str] = None, trace: Union[None, bool, Callable[[str], object]] = None) -> Adapter:
    """Opens the adapter, or with simulate the simulator: True or "" for its
    defaults, or its options ("id=3,timing=low"). trace=True prints each packet
    on standard error; a callable gets each line. A state file that another
    run holds is waited for up to 30 s (Ctrl-C ends the wait), then FileError."""

def devices() -> list[Device]: ...
def load_firmware(path: PathLike) -> Firmware:
    """`firmware info`: loads and checks a .hex or .bin file."""
