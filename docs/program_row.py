#!/usr/bin/env python3
"""Program a row of servos from a parameter file, one after another.

Plug in a servo: it is written from the file and checked. Take it away and
plug in the next. Ctrl-C ends the row. With --firmware each servo is first
upgraded, its settings kept, before the file is written.

    python3 program_row.py SETTINGS.dat [--count N] [--firmware FILE]
                           [--bar text|tqdm|none] [--simulate OPTIONS]

Try it on the simulator, whose one servo makes a row of one:

    python3 program_row.py my.dat --count 1 --firmware fw.bin --simulate ""
"""

import argparse
import sys
import time

import quandor


class TextBar:
    """A bar on one line of the terminal: [#####     ] 3/8 label."""

    def __init__(self, total, label):
        self.total, self.label = total, label
        sys.stdout.flush()  # what was printed comes before the bar

    def update(self, done):
        filled = done * 30 // self.total
        sys.stderr.write(f"\r[{'#' * filled}{' ' * (30 - filled)}] {done}/{self.total} {self.label}")
        if done == self.total:
            sys.stderr.write("\n")
        sys.stderr.flush()


class TqdmBar:
    """The same through tqdm (pip install tqdm), for those who have it."""

    def __init__(self, total, label):
        from tqdm import tqdm

        self.bar, self.done = tqdm(total=total, desc=label, unit="block"), 0

    def update(self, done):
        self.bar.update(done - self.done)
        self.done = done
        if done == self.bar.total:
            self.bar.close()


class NoBar:
    def __init__(self, total, label):
        pass

    def update(self, done):
        pass


BARS = {"text": TextBar, "tqdm": TqdmBar, "none": NoBar}


def wait_until(adapter, present):
    """Pings until a servo answers (present) or until none does."""
    while True:
        try:
            adapter.ping()
            answered = True
        except quandor.AdapterError:
            answered = False
        if answered == present:
            return
        time.sleep(0.2)


def program(adapter, settings_file, firmware, bar):
    servo = adapter.identify()
    print(f"servo {servo.id}, firmware {servo.firmware}")
    if firmware:
        progress = bar(firmware.blocks, f"servo {servo.id}")
        result = adapter.flash(
            firmware, keep_settings=True, progress=lambda block, blocks: progress.update(block)
        )
        print(f"  upgraded to {result.firmware}; its settings were kept in {result.backup}")
    for change in servo.write_settings(settings_file):
        print(f"  {change.name}: file {change.given}, sent {change.sent}")
    servo.diff(settings_file, check=True)  # raises SettingsDiffer when the servo differs
    print("  written and verified")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("settings", help="parameter file (.dat)")
    parser.add_argument("--count", type=int, default=0, help="stop after N servos")
    parser.add_argument("--firmware", help="upgrade each servo with this .hex or .bin first")
    parser.add_argument("--bar", choices=BARS, default="text", help="the progress bar")
    parser.add_argument("--simulate", help="the simulator's options instead of the adapter")
    args = parser.parse_args()

    if args.bar == "tqdm":
        try:
            import tqdm  # noqa: F401
        except ImportError:
            parser.error("--bar tqdm needs tqdm: pip install tqdm (or apt install python3-tqdm)")
    quandor.Settings.load(args.settings)  # a file that cannot be used stops the row at once
    firmware = quandor.load_firmware(args.firmware) if args.firmware else None
    done = failed = 0
    with quandor.open(simulate=args.simulate) as adapter:
        try:
            while not args.count or done + failed < args.count:
                print("waiting for a servo...")
                wait_until(adapter, present=True)
                try:
                    program(adapter, args.settings, firmware, BARS[args.bar])
                    done += 1
                except quandor.QuandorError as e:
                    print(f"  FAILED: {e}")
                    failed += 1
                if args.count and done + failed == args.count:
                    break
                print("take the servo away")
                wait_until(adapter, present=False)
        except KeyboardInterrupt:
            print()
    print(f"{done} programmed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
