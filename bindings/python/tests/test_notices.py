"""The driver's side of the library's contracts as a script meets them,
through the recording test plugin with both extensions: why a bus call
failed rides on the exceptions, and notices become Python warnings and
waits shown as the tool shows them."""

import ctypes

import pytest

import vestrik
from conftest import BUILD

RECORDER = BUILD / "lib" / "recorder_extended.so"
OK_STATUS = b"00, OK,00,00\r"

_void = ctypes.CFUNCTYPE(None)


class RecorderApi(ctypes.Structure):
    # tests/plugins/recorder/recorder.h, in its order.
    _fields_ = [
        ("reset", _void),
        ("call_count", ctypes.CFUNCTYPE(ctypes.c_size_t)),
        ("call", ctypes.CFUNCTYPE(ctypes.c_char_p, ctypes.c_size_t)),
        ("clear_calls", _void),
        ("queue_result", ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int)),
        ("set_result", ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int)),
        ("queue_read", ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_size_t)),
        ("set_driver_name", ctypes.CFUNCTYPE(None, ctypes.c_char_p)),
        ("set_hook", ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)),
        ("handle", ctypes.CFUNCTYPE(ctypes.c_void_p)),
        ("queue_failure", ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p)),
        ("notice", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_char_p)),
    ]


@pytest.fixture
def recorded(home):
    if not RECORDER.exists():
        pytest.skip(f"{RECORDER} is not built")
    (home.path / "etc" / "vestrik.conf").write_text(f"[plugins]\ndefault=rec\n[rec]\nlocation={RECORDER}\n")
    plugin = ctypes.CDLL(str(RECORDER))
    plugin.recorder_control.restype = ctypes.POINTER(RecorderApi)
    api = plugin.recorder_control().contents
    api.reset()
    vestrik.set_notice_handler(None)
    with vestrik.Drive(8) as drive:
        yield drive, api
    vestrik.set_notice_handler(None)


@pytest.mark.parametrize("code, text, advice", [
    (vestrik.BUS_NO_DEVICE, "nothing answered ATN for device 8", "the cable and the power"),
    (vestrik.BUS_HOST_LATE, "the host was 90 us late", "vestrik reset"),
    (vestrik.BUS_TALKER_STOPPED, "the talker stopped after 3 bits", "vestrik reset"),
])
def test_exceptions_carry_why_the_bus_call_failed(recorded, code, text, advice):
    drive, api = recorded
    api.queue_failure(b"listen", 1, code, text.encode())
    api.queue_read(OK_STATUS, len(OK_STATUS))
    with pytest.raises(vestrik.NoAnswer) as raised:
        drive.command("i")
    assert (raised.value.bus_error, raised.value.bus_error_text) == (code, text)
    assert text in str(raised.value)
    assert advice in raised.value.advice
    if code != vestrik.BUS_NO_DEVICE:
        assert "cable" not in raised.value.advice


def test_a_failed_memory_read_carries_the_reason(recorded):
    drive, api = recorded
    api.queue_failure(b"talk", 1, vestrik.BUS_TIMEOUT, b"the drive took longer than 1 s")
    with pytest.raises(vestrik.NoAnswer) as raised:
        drive.memory_read(0x300, 4)
    assert (raised.value.bus_error, raised.value.bus_error_text) == (vestrik.BUS_TIMEOUT,
                                                                     "the drive took longer than 1 s")
    assert "the drive took longer than 1 s" in str(raised.value)


def test_warnings_become_python_warnings_once(recorded):
    _, api = recorded
    text = b"vestrik.conf:4: unknown key 'read-only' in [rec]; did you mean 'readonly'?"
    with pytest.warns(vestrik.VestrikWarning, match="did you mean 'readonly'") as heard:
        assert api.notice(1, text) == 0
        assert api.notice(1, text) == 0
    assert len(heard) == 1


def test_waits_are_shown_when_they_change_and_a_handler_may_end_them(recorded, capfd):
    _, api = recorded
    for text in (b"waiting for another vestrik (pid 42) using disk.d64",) * 3 + (b"waiting for pid 43",):
        assert api.notice(2, text) == 0
    err = capfd.readouterr().err
    assert err.count("vestrik: waiting for another vestrik (pid 42) using disk.d64; Ctrl-C stops waiting") == 1
    assert "waiting for pid 43" in err

    heard = []
    vestrik.set_notice_handler(lambda kind, text: heard.append((kind, text)) or kind == "waiting")
    assert api.notice(2, b"waiting again") == 1
    assert api.notice(1, b"a warning") == 0
    assert heard == [("waiting", "waiting again"), ("warning", "a warning")]


def test_ctrl_c_during_a_wait_ends_it_and_the_operation(recorded):
    drive, api = recorded

    def interrupted(kind, text):
        raise KeyboardInterrupt  # as Ctrl-C arrives while the driver waits

    vestrik.set_notice_handler(interrupted)
    assert api.notice(2, b"waiting for another vestrik (pid 42) using disk.d64") == 1
    # The driver gives up its wait: the operation fails as interrupted.
    api.queue_failure(b"listen", 1, vestrik.BUS_INTERRUPTED, b"")
    with pytest.raises(KeyboardInterrupt):
        drive.command("i")
