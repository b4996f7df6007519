"""The service at work: keys, battery reports, idle suspend and resume, orderly power-off,
the checklist window's hiding, and infrared learning."""

import datetime
import re
import time
import unittest

from device import DeviceTest, resource_ids

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
AAC = "Lumeno 4 Class"
POWER_ON_FORCED = "power SetSystemPowerState - 0x00010000 0x00001000"
PLATFORM_SUSPEND = "power SetSystemPowerState - 0x00200000 0x00000000"


def frame_times(log, text):
    """Seconds of the day at which the simulator received the text frame."""
    times = []
    for line in log.splitlines():
        m = re.match(r'(\d\d):(\d\d):(\d\d\.\d{3}) rx 10 "(.*)"$', line)
        if m and m.group(4) == text:
            times.append(int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)))
    return times


def in_order(lines, wanted):
    """True when the wanted lines appear in this order (other lines may come between)."""
    it = iter(lines)
    return all(any(line == w for line in it) for w in wanted)


class EventsTest(DeviceTest):
    def bring_up(self, aac_args=None, **inputs):
        dev = self.dev
        for name, value in inputs.items():
            dev.sd("input", name.replace("_", "."), str(value))
        dev.mcu()
        if aac_args is not None:
            dev.start("lumeno", *aac_args)
            dev.sd("window", AAC, "--wait", "30")
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")

    def trace(self):
        return self.dev.read("\\Sim\\trace.txt").decode("latin-1").splitlines()

    def aac_record(self):
        return self.dev.read("\\Sim\\lumeno.txt").decode("utf-8").splitlines()

    def mcu_log(self):
        return self.dev.read("\\Sim\\mcu.log").decode("latin-1")

    def quit_service(self):
        self.dev.msg(SERVICE, "WM_QUIT_SERVICE")
        self.assertEqual(self.dev.wait("vorlin2tool", 30), 2)

    def past_the_start_up_grace(self):
        """Waits until the start-up grace is over: its timer runs 5 s from just after "Ready"
        went out; a second more for the timer's message to be handled on a busy machine."""
        ready, = frame_times(self.mcu_log(), "Ready")
        now = datetime.datetime.now()
        left = ready + 6.0 - (now.hour * 3600 + now.minute * 60 + now.second
                              + now.microsecond / 1e6)
        # Across midnight the times of the day are a day apart.
        left += 86400 if left < -43200 else -86400 if left > 43200 else 0
        if left > 0:
            time.sleep(left)

    def barrier(self, name="Barrier"):
        """A relayed command after everything the service has queued so far: once it reaches
        the microcontroller, what was queued before it went out too."""
        self.assertIn("result 1", self.dev.sd("copydata", SERVICE, "0", name, "--wait",
                                              "0").stdout)
        self.assertEqual(self.dev.mcuctl("wait", "rx", name, "10000"), "ok")


class Keys(EventsTest):
    # key, letter of the press, of the release, checklist field
    KEYS = [("esc", "E", "e", R.IDC_PIC_ESC), ("sw1", "D", "d", R.IDC_PIC_SW1),
            ("sw2", "J", "j", R.IDC_PIC_SW2), ("rec", "R", "r", R.IDC_PIC_REC)]

    def aac_keys(self):
        return [l for l in self.aac_record() if l.startswith("WM_SERIAL_BYTE")]

    def field(self, control):
        return self.dev.sd("ctl", SERVICE, str(control), "get").stdout.rstrip("\n")

    def test_every_key_makes_and_breaks_in_the_aac_application_and_the_checklist(self):
        dev = self.dev
        self.bring_up(aac_args=[])
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        expected = []
        for key, press, release, control in self.KEYS:
            for edge, letter in (("make", press), ("break", release)):
                with self.subTest(key=key, edge=edge):
                    self.assertEqual(dev.mcuctl("key", key, edge), "ok")
                    expected.append(f"WM_SERIAL_BYTE {ord(letter)} 3 {letter}")
                    dev.wait_for(lambda: len(self.aac_keys()) >= len(expected), 20,
                                 f"{key} {edge}")
                    self.assertEqual(self.aac_keys(), expected)
                    self.assertEqual(self.field(control), letter)
        self.assertEqual(self.trace().count(POWER_ON_FORCED), 8)
        self.quit_service()

    def test_bytes_after_a_frame_start_no_frame_of_their_own(self):
        dev = self.dev
        dev.file("\\FlashDisk\\logon.txt").write_bytes(b"")
        self.bring_up(aac_args=[])
        # A stray end byte after a key's frames is no damaged frame: nothing is asked again.
        self.assertEqual(dev.mcuctl("press", "esc"), "ok")
        self.assertEqual(dev.mcuctl("raw", "04"), "ok")
        self.assertEqual(dev.mcuctl("press", "sw1"), "ok")
        # A third key after them: whatever the stray byte made (a key, a resend request) came
        # before its letters.
        self.assertEqual(dev.mcuctl("press", "rec"), "ok")
        dev.wait_for(lambda: len(self.aac_keys()) >= 6, 20, "the keys")
        self.assertEqual([l.split()[-1] for l in self.aac_keys()], ["E", "e", "D", "d", "R", "r"])
        self.assertEqual(dev.mcuctl("count", "rx", "Resend"), "ok 0")
        # A bit error made a data byte an end byte: one resend, and the rest of the frame
        # (which sums right on its own) is no log line "ab".
        self.assertEqual(dev.mcuctl("raw", "55 55 0C 61 04 62 31 04"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Resend", "5000"), "ok")
        self.assertEqual(dev.mcuctl("log", "after"), "ok")
        dev.wait_for(lambda: b"Pic Log. . . . . .  after" in dev.read("\\FlashDisk\\DevLog.txt"),
                     10, "the next log line")
        self.assertNotIn(b"Pic Log. . . . . .  ab\r\n", dev.read("\\FlashDisk\\DevLog.txt"))
        self.assertEqual(dev.mcuctl("count", "rx", "Resend"), "ok 1")
        self.quit_service()


class PowerManager(EventsTest):
    def test_start_up_reloads_activity_timeouts_and_requests_notifications(self):
        dev = self.dev
        # The power manager's event, as the platform owns it; the service sets it at start.
        dev.start("windrv", "event", "wait", "PowerManager/ReloadActivityTimeouts",
                  "--timeout", "60")
        dev.wait_for(lambda: b"waiting" in dev.read("\\Sim\\run\\inside\\windrv.out"), 20,
                     "the power manager's event")
        self.bring_up()
        self.assertEqual(dev.wait("windrv", 30), 0)
        self.assertTrue(in_order(self.trace(), [
            "power CreateMsgQueue PMThreadQueue 3 216 read",
            "power RequestPowerNotifications 0xFFFFFFFF"]))
        self.quit_service()


class Battery(EventsTest):
    def test_query_battery_before_and_after_reports(self):
        dev = self.dev
        self.bring_up()
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "13"), "-1")
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "12"), "-1")
        self.assertEqual(dev.mcuctl("battery", "FF"), "ok")
        self.assertEqual(dev.mcuctl("charger", "0C"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "12") == "3", 10, "state")
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "13"), "100")
        self.assertEqual(dev.mcuctl("battery", "00"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "0", 10, "capacity 0")
        # The hex reader's leading '-': -1 taken as unsigned is above 100.
        self.assertEqual(dev.mcuctl("text", "BatteryState=-1"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "100", 10,
                     "capacity 100")
        # Any other query goes to the default handling.
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "14"), "0")
        self.quit_service()


class DeviceCommands(EventsTest):
    def test_device_control_commands(self):
        dev = self.dev
        dev.sd("reg", "set", "HKCU\\SOFTWARE\\Plimso\\Platform", "SW1Start", "dword", "7")
        self.bring_up()
        # The serial number "VR21234" reported at start, with the type tag.
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_DEVICE_CTRL", "11") == str(0xB0000 | 1234), 10,
                     "the serial number")
        cases = [  # (command, argument, trace lines that follow, in order)
            (4, 1, ["hw SetPinFunction 178 -1 1", "hw SetPinDirection 178 1",
                    "hw SetPinLevel 178 1"]),
            (5, 0, ["hw SetPinFunction 110 -1 1", "hw SetPinDirection 110 1",
                    "hw SetPinLevel 110 0"]),
            # A pin is low or high: any argument but 0 drives it high.
            (4, 5, ["hw SetPinLevel 178 1"]),
            (5, 2, ["hw SetPinLevel 110 1"]),
            (6, 1, ["hw SetPinFunction 166 -1 0", "hw SetPinDirection 166 0",
                    "hw SetPinFunction 204 -1 1", "hw SetPinDirection 204 1",
                    "hw SetPinLevel 204 0"]),
            (6, 0, ["hw SetPinLevel 204 1", "hw SetPinLevel 166 1"]),
            (9, 80, ["pwm InitPwm 1 1 256", "pwm SetPwmDuty 1 80", "hw SetPinFunction 13 0 1"]),
            (9, 101, []),
            (16, 0, [POWER_ON_FORCED]),
        ]
        for command, argument, lines in cases:
            dev.sd("trace", "--clear")
            dev.msg(SERVICE, "WM_DEVICE_CTRL", str(command), str(argument))
            self.assertTrue(in_order(self.trace(), lines), f"{command} {argument}: {self.trace()}")
            self.assertFalse([l for l in self.trace() if re.match(r"hw SetPinLevel \d+ [^01]$", l)])
            if not lines:
                self.assertEqual(self.trace(), [], f"{command} {argument}")
        # 14 with seconds, and 8 reloading the settings: the switch-1 start from the registry.
        dev.msg(SERVICE, "WM_DEVICE_CTRL", "14", "3")
        self.assertEqual(dev.mcuctl("wait", "rx", "StartWithSwitch=3000", "5000"), "ok")
        dev.msg(SERVICE, "WM_DEVICE_CTRL", "8")
        self.assertEqual(dev.mcuctl("wait", "rx", "StartWithSwitch=7000", "5000"), "ok")
        self.quit_service()


class IdleSuspend(EventsTest):
    def test_idle_suspend_and_resume(self):
        dev = self.dev
        self.bring_up(aac_args=[], power_flags=0)
        self.assertEqual(dev.mcuctl("wait", "rx", "Suspend=60", "20000"), "ok")
        ready, = frame_times(self.mcu_log(), "Ready")
        suspend, = frame_times(self.mcu_log(), "Suspend=60")
        # About five seconds of the flagless state, and never inside the start-up grace.
        self.assertGreater(suspend - ready, 5.0)
        self.assertLess(suspend - ready, 10.0)

        dev.wait_for(lambda: PLATFORM_SUSPEND in self.trace(), 10, "the platform suspend")
        self.assertIn("LumenoControl 1", self.aac_record())
        self.assertTrue(in_order(self.trace(), [
            "hw SetPinLevel 213 1", "hw SetPinLevel 165 0", "hw SetPinLevel 10 0",
            "hw SetPinLevel 109 0", "hw SetPinLevel 202 0", "hw SetPinLevel 155 0",
            "hw SetPinLevel 178 0", "hw SetPinLevel 68 0", "hw SetPinLevel 24 1",
            "hw SetPinLevel 27 0", "hw SetPinFunction 13 -1 1", "hw SetPinLevel 13 0",
            "cpu CloseDfs", "hw ReleaseGpio", "i2c ReleaseI2c",
            "storage FlushCache DSK1: 0x00071C54", PLATFORM_SUSPEND]))
        log = dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")
        self.assertIn("Reply detected . .  Suspend= detected", log)
        self.assertIn("Plimso Device. . .  start suspend", log)

        dev.sd("power", "notify", "resume")
        self.assertEqual(dev.mcuctl("wait", "rx", "Ready", "10000"), "ok")
        dev.wait_for(lambda: "LumenoControl 2" in self.aac_record(), 10, "the resume message")
        self.assertIn("DeviceCtrl . . . .  start resume",
                      dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1"))
        # A second resume notification finds the device awake: no second "Ready".
        dev.sd("power", "notify", "resume")
        time.sleep(2)
        self.assertEqual(dev.mcuctl("count", "rx", "Ready"), "ok 2")
        self.quit_service()

    def test_suspend_only_switches_display_off(self):
        dev = self.dev
        dev.sd("reg", "set", "HKCU\\SOFTWARE\\Plimso\\Platform", "SubSuspendOnly", "dword", "1")
        self.bring_up(power_flags=0)
        self.assertEqual(dev.mcuctl("wait", "rx", "LcdOff=60", "20000"), "ok")
        dev.wait_for(lambda: "cpu SetCpuFrequencyTarget 100000" in self.trace(), 10,
                     "the display-off clock")
        self.assertNotIn(PLATFORM_SUSPEND, self.trace())
        self.assertNotIn("storage FlushCache DSK1: 0x00071C54", self.trace())
        # "LcdOn" from the microcontroller ends the display-off state.
        self.assertEqual(dev.mcuctl("text", "LcdOn"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Ready", "10000"), "ok")
        self.quit_service()

    def test_a_delay_too_long_to_count_never_suspends(self):
        dev = self.dev
        # 2,147,539 s: the first delay whose milliseconds no longer fit 32 bits.
        dev.sd("reg", "set", "HKCU\\SOFTWARE\\Plimso\\Platform", "SuspendDelay", "dword",
               "2147539")
        self.bring_up()
        self.past_the_start_up_grace()  # which would ignore a request
        dev.sd("input", "power.flags", "0")
        # Five seconds without flags: had the delay's milliseconds wrapped round, "Suspend="
        # would have gone out at the first of the idle supervision's ticks (one a second).
        time.sleep(5)
        self.assertEqual(dev.mcuctl("count", "rx", "Suspend=*"), "ok 0")
        self.quit_service()

    def test_idle_request_ignored_during_start_up_grace(self):
        dev = self.dev
        self.bring_up()
        dev.msg(SERVICE, "WM_IDLE_SUSPEND")
        self.past_the_start_up_grace()
        self.assertEqual(dev.mcuctl("count", "rx", "Suspend=*"), "ok 0")
        dev.msg(SERVICE, "WM_IDLE_SUSPEND")
        self.assertEqual(dev.mcuctl("wait", "rx", "Suspend=60", "5000"), "ok")
        self.quit_service()


class Shutdown(EventsTest):
    def test_aac_application_closes_then_kill(self):
        dev = self.dev
        self.bring_up(aac_args=[])
        dev.msg(SERVICE, "WM_SHUTDOWN")
        dev.sd("window", AAC, "--wait", "10", "--gone")
        self.assertIn("LumenoControl 3", self.aac_record())
        self.assertEqual(dev.mcuctl("wait", "rx", "Kill", "8000"), "ok")
        self.quit_service()

    def test_aac_application_that_ignores_gets_kill_on_fifth_tick(self):
        dev = self.dev
        self.bring_up(aac_args=["--ignore-close"])
        dev.msg(SERVICE, "WM_SHUTDOWN")
        time.sleep(16)
        self.assertEqual(dev.mcuctl("count", "rx", "Kill"), "ok 0")
        self.assertEqual(dev.mcuctl("wait", "rx", "Kill", "8000"), "ok")
        time.sleep(4.5)
        self.assertEqual(dev.mcuctl("count", "rx", "Kill"), "ok 1")
        self.quit_service()

    def test_without_aac_application_kill_at_once(self):
        dev = self.dev
        self.bring_up()
        dev.msg(SERVICE, "WM_SHUTDOWN")
        self.assertEqual(dev.mcuctl("wait", "rx", "Kill", "2000"), "ok")
        self.quit_service()


class Microphone(EventsTest):
    def route_writes(self, *message):
        """The hardware record of one message to the service."""
        self.dev.sd("trace", "--clear")
        self.dev.msg(SERVICE, *message)
        return self.trace()

    def test_toggle_mic_remembers_and_restores_the_routing(self):
        dev = self.dev
        dev.file("\\FlashDisk\\logon.txt").write_bytes(b"")
        self.bring_up()
        to_route_4 = self.route_writes("WM_DEVICE_CTRL", "7", "4")
        to_route_1 = self.route_writes("WM_DEVICE_CTRL", "7", "1")
        self.assertNotEqual(to_route_4, to_route_1)
        self.assertEqual(self.route_writes("WM_TOGGLE_MIC", "1", "9"), to_route_4)
        self.assertEqual(self.route_writes("WM_TOGGLE_MIC", "0"), to_route_1)
        # Nothing is remembered any more.
        self.assertEqual(self.route_writes("WM_TOGGLE_MIC", "0"), [])
        log = dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")
        self.assertIn("DeviceCtrl . . . .  ***    togglemic 1 9", log)
        self.quit_service()


class ChecklistWindow(EventsTest):
    def test_close_hides_and_service_keeps_running(self):
        dev = self.dev
        self.bring_up()
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "visible")
        dev.msg(SERVICE, "WM_CLOSE")
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "hidden")
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "13"), "-1")
        self.quit_service()


class OutsideTexts(EventsTest):
    def test_log_lines_stay_one_entry_and_high_bytes_widen_one_to_one(self):
        dev = self.dev
        self.bring_up()
        forged = "a01 000000 0 StartPicComm . . . .  failed to open port"
        self.assertEqual(dev.mcuctl("log", "battery ok\\x0d\\x0a" + forged), "ok")
        self.assertEqual(dev.mcuctl("log", "next"), "ok")
        log = lambda: dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")
        dev.wait_for(lambda: "Pic Log. . . . . .  next" in log(), 10, "the log lines")
        lines = log().split("\r\n")
        self.assertIn("Pic Log. . . . . .  battery ok\\x0D\\x0A" + forged, lines[-3])
        self.assertFalse([l for l in lines if l.startswith("a01 000000")])
        self.assertFalse([l for l in lines if "\n" in l or "\r" in l])

        # Bytes from 0x80 up are the characters of the same value (U+00E9, not U+FFE9).
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.assertEqual(dev.mcuctl("serial", "VR2\\xe91"), "ok")
        self.assertEqual(dev.mcuctl("serial", "send"), "ok")
        field = lambda: dev.sd("ctl", SERVICE, R.IDC_SERIAL_NUMBER, "get").stdout.rstrip("\n")
        dev.wait_for(lambda: field() == "VR2\u00e91", 10, f"the serial field ({field()!r})")
        self.assertEqual(dev.mcuctl("firmware", "V\\xe9"), "ok")
        dev.msg(SERVICE, "WM_DEVICE_CTRL", "12", post=True)
        dev.sd("boxes", "--wait", "Vorlin2", "--timeout", "10")
        self.assertIn("Version PIC: V\u00e9", dev.sd("boxes").stdout)
        dev.sd("click", "Vorlin2", "OK")
        self.quit_service()

    def test_huge_copydata_is_lost_not_the_service(self):
        dev = self.dev
        self.bring_up()
        # About 3 MB: the platform cannot deliver it and reports a failure to the message loop.
        for selector in ("0", "2"):
            dev.run("windrv", "copydata", SERVICE, selector, "ABCDEFGH", "--size", "3000000",
                    "--wait", "0")
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "13"), "-1")
        self.assertIn("result 1", dev.sd("copydata", SERVICE, "0", "Ready", "--wait", "0").stdout)
        self.assertEqual(dev.mcuctl("wait", "rx", "Ready", "5000"), "ok")
        self.assertIn(b"MessageLoop. . . .  >_<    GetMessage failed",
                      dev.read("\\FlashDisk\\DevLog.txt"))
        self.quit_service()


class Infrared(EventsTest):
    CODE = b"IRC:0C2A1F40023006900D48"

    def test_learn_repeat_and_repeat_from_file(self):
        dev = self.dev
        self.bring_up()
        dev.sd("ctl", SERVICE, R.IDC_IR_REC, "click")
        self.assertEqual(dev.mcuctl("wait", "rx", "IRRecord", "10000"), "ok")
        dev.sd("boxes", "--wait", "IRRecord", "--timeout", "10")
        self.assertIn("IRRecord\tIRRecord received (IRC:0C2A1F4002300690)", dev.sd("boxes").stdout)
        dev.sd("click", "IRRecord", "OK")
        dev.wait_for(lambda: dev.read("\\FlashDisk\\ir.txt") == self.CODE, 10, "ir.txt")

        dev.sd("ctl", SERVICE, R.IDC_IR_SEND, "click")
        self.assertEqual(dev.mcuctl("wait", "rx", "IRRepeat=3", "10000"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", self.CODE.decode(), "10000"), "ok")
        self.quit_service()

        # After a restart no code is held: the file's content goes out three times.
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        dev.sd("ctl", SERVICE, R.IDC_IR_SEND, "click")
        for _ in range(3):
            self.assertEqual(dev.mcuctl("wait", "rx", self.CODE.decode(), "10000"), "ok")
        # The repeats are queued at once: a fourth one would be out before the barrier.
        self.barrier()
        self.assertEqual(dev.mcuctl("count", "rx", "IRRepeat=*"), "ok 1")
        self.assertEqual(dev.mcuctl("count", "rx", self.CODE.decode()), "ok 4")
        self.quit_service()

    def test_a_command_that_only_begins_the_word_learns_nothing(self):
        dev = self.dev
        dev.file("\\FlashDisk\\ir.txt").write_bytes(self.CODE)
        self.bring_up()
        self.assertEqual(dev.mcuctl("ackdata", "IR", "not a code"), "ok")
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        dev.sd("ctl", SERVICE, R.IDC_PIC_COMMAND, "set", "IR")
        dev.sd("ctl", SERVICE, R.IDC_SEND_PIC, "click")
        self.assertEqual(dev.mcuctl("wait", "rx", "IR", "10000"), "ok")
        time.sleep(2)
        self.assertNotIn("IRRecord", dev.sd("boxes").stdout)
        self.assertEqual(dev.read("\\FlashDisk\\ir.txt"), self.CODE)
        self.quit_service()


if __name__ == "__main__":
    unittest.main()
