"""The module's threads: a cycle closed from another thread, threads still in
the module when the interpreter exits, and the simulator's own time after a
cycle. What would hang runs in a Python of its own, with a deadline."""

import time

import pytest

import quandor

DEADLINE = 30  # seconds; generous, for a busy machine


def test_cycle_closed_while_another_thread_iterates(run_python):
    # Both threads end the same run: the closer and the iterator that wakes.
    done = run_python(f"""
        import threading, quandor
        for attempt in range(5):
            adapter = quandor.open(simulate="speed=4000")
            cycle = adapter.identify().cycle()
            first = threading.Event()
            def iterate():
                for _ in cycle:
                    first.set()
            worker = threading.Thread(target=iterate, daemon=True)
            worker.start()
            assert first.wait({DEADLINE})
            closer = threading.Thread(target=cycle.close, daemon=True)
            closer.start()
            closer.join({DEADLINE})
            worker.join({DEADLINE})
            assert not closer.is_alive() and not worker.is_alive(), attempt
            assert adapter.ping() == 1
            adapter.close()
        print("ok")
        """, timeout=DEADLINE * 6)
    assert done.returncode == 0 and "ok" in done.stdout, done.stdout + done.stderr


def test_daemon_threads_in_the_module_at_exit(run_python, firmware_file, tmp_path):
    # One daemon thread in each long call as the interpreter exits; the first
    # set Torque before its watch, and nobody closes its adapter.
    done = run_python(f"""
        import threading, quandor
        started = {{name: threading.Event() for name in ("monitor", "cycle", "flash")}}

        def watch():
            servo = quandor.open(simulate="state=s.json").identify()
            servo.set(Torque=805)
            for _ in servo.monitor(seconds=0, interval_ms=1):
                started["monitor"].set()

        def cycle():
            for _ in quandor.open(simulate="speed=4000").identify().cycle():
                started["cycle"].set()

        def flash():
            quandor.open(simulate="timing=low").flash(
                {str(firmware_file)!r}, progress=lambda block, blocks: started["flash"].set())

        for work in (watch, cycle, flash):
            threading.Thread(target=work, daemon=True).start()
        for name, event in started.items():
            assert event.wait({DEADLINE}), name
        print("exiting")
        """, timeout=DEADLINE * 4)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "exiting" in done.stdout and "terminate" not in done.stderr, done.stderr
    with quandor.open(simulate=f"state={tmp_path / 's.json'}") as adapter:
        assert adapter.identify().settings().Torque == 805


def test_the_simulator_runs_on_after_a_cycle(sim, firmware_file):
    adapter = sim("speed=4000")
    servo = adapter.identify()
    with servo.cycle(count=1) as cycle:
        assert len(list(cycle)) == 1
    servo.goal(900)
    deadline = time.monotonic() + DEADLINE
    while abs(servo.status().position - 900) > 5:
        assert time.monotonic() < deadline, "the servo never moved to its goal"
    assert adapter.flash(firmware_file).accepted == 8
