"""The service end to end: start-up, single instance, the microcontroller link, forwarded
commands, shutdown, the version box and the device log."""

import re
import unittest

from device import DeviceTest

SERVICE = "PlimsoInternal"


class ServiceTest(DeviceTest):
    def quit_service(self):
        self.dev.msg(SERVICE, "WM_QUIT_SERVICE")
        return self.dev.wait("vorlin2tool", 30)


class StartUp(ServiceTest):
    def test_ready_then_serial_request_after_acknowledgement(self):
        dev = self.dev
        dev.mcu()
        self.assertEqual(dev.mcuctl("ack", "off"), "ok")
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "Ready", "20000"), "ok")
        # "GetSerial" waits at the queue until "Ready" is acknowledged.
        self.assertEqual(dev.mcuctl("sleep", "1500"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "GetSerial"), "ok 0")
        self.assertEqual(dev.mcuctl("sendack"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "10000"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "Ready"), "ok 1")

        # The window is hidden; a second start is refused and leaves the first one running.
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "hidden")
        self.assertEqual(dev.run("vorlin2tool").returncode, 255)
        self.assertTrue(dev.window_exists(SERVICE))

        # The soft input panel sits centred on the menu bar.
        trace = dev.read("\\Sim\\trace.txt").decode("latin-1")
        sip = re.search(r"^sip SetRect (\d+) (\d+) (\d+) (\d+)$", trace, re.M)
        left, top, right, bottom = map(int, sip.groups())
        self.assertEqual((left, right, bottom - top), (280, 520, 80))
        self.assertLess(bottom, 590)

        self.assertEqual(self.quit_service(), 2)
        self.assertFalse(dev.window_exists(SERVICE))
        debug = dev.read("\\Sim\\debug.txt").decode("latin-1").splitlines()
        self.assertEqual(debug[0], "Device tool started")
        self.assertEqual(debug[1:4], ["F serial: open port", "F serial: StartMon",
                                      "F serial: start comm thread"])
        # At shutdown the monitor is stopped through an empty event mask.
        self.assertEqual(debug[-3:], ["F serial: StopMon", "F serial: zero comm mask",
                                      "F serial: stop comm thread"])

    def test_forwarded_command_returns_acknowledgement_data(self):
        dev = self.dev
        dev.mcu()
        self.assertEqual(dev.mcuctl("ackdata", "GetPicInfo", "v3.1 ok"), "ok")
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        out = dev.sd("copydata", SERVICE, "0", "GetPicInfo", "--wait", "4000").stdout
        self.assertIn("result 1", out)
        self.assertIn('copydata 0 7 "v3.1 ok"', out)
        self.assertEqual(dev.mcuctl("wait", "rx", "GetPicInfo", "5000"), "ok")
        # A command acknowledged without data sends nothing back.
        out = dev.sd("copydata", SERVICE, "1", "Plain", "--wait", "2000").stdout
        self.assertIn("result 1", out)
        self.assertNotIn("copydata 0", out)
        self.assertEqual(self.quit_service(), 2)

    def test_bad_checksum_requests_resend_and_keys_reach_aac_application(self):
        dev = self.dev
        dev.mcu()
        dev.start("lumeno")
        dev.wait_for(lambda: dev.window_exists("Lumeno 4 Class"), 30, "the AAC application")
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        self.assertEqual(dev.mcuctl("badframe", "SW1Make"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Resend", "10000"), "ok")
        self.assertEqual(dev.mcuctl("press", "sw1"), "ok")
        record = lambda: dev.read("\\Sim\\lumeno.txt").decode("latin-1")
        # The resent SW1Make and the press: D, D, d in order.
        dev.wait_for(lambda: record().count("WM_SERIAL_BYTE 100 3") == 1, 20, "key letters")
        letters = [l.split()[1] for l in record().splitlines() if l.startswith("WM_SERIAL_BYTE")]
        self.assertEqual(letters, ["68", "68", "100"])
        self.assertEqual(self.quit_service(), 2)


class WithoutSerialPort(ServiceTest):
    def test_service_runs_and_logs_the_port_failure(self):
        dev = self.dev
        dev.start_service()
        log = dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")
        self.assertRegex(log, r"^[a-l]\d\d \d{6} \d StartPicComm \. \. \.  failed to open port\r\n$")
        # Forwarded commands are still taken (and dropped); the window answers as always.
        self.assertIn("result 1", dev.sd("copydata", SERVICE, "0", "Ready", "--wait", "500").stdout)
        self.assertEqual(dev.msg(SERVICE, "WM_QUERY_BATTERY", "13"), "-1")
        self.assertEqual(self.quit_service(), 2)

    def test_log_rotates_past_its_size_limit(self):
        dev = self.dev
        old = b"x" * 153601
        dev.file("\\FlashDisk\\DevLog.txt").write_bytes(old)
        dev.start_service()
        self.assertEqual(dev.read("\\FlashDisk\\DevLog_pt2.txt"), old)
        self.assertRegex(dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1"),
                         r"^[a-l]\d\d \d{6} \d StartPicComm[^\r]*failed to open port\r\n$")
        self.assertEqual(self.quit_service(), 2)


    def test_long_texts_leave_the_log_history_in_place(self):
        dev = self.dev
        log, previous = "\\FlashDisk\\DevLog.txt", "\\FlashDisk\\DevLog_pt2.txt"
        earlier = [f"a01 0000{n:02d} 0 Earlier {n:02d} . . . . .  entry {n:02d}\r\n".encode()
                   for n in range(36)]
        dev.file(log).write_bytes(b"".join(earlier))
        dev.file("\\FlashDisk\\logon.txt").write_bytes(b"")
        dev.start_service()
        # Two firmware paths of 200,000 characters each (400,000 bytes), each logged in full
        # until now: the log rotated at the second and at the next entry, and both generations
        # held nothing but them.
        for _ in range(2):
            out = dev.run("windrv", "copydata", SERVICE, "2", "\\FlashDisk\\long", "--size",
                          "400000", "--wait", "0")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        dev.msg(SERVICE, "WM_POWER_NOTIFY", "1", "0")
        dev.wait_for(lambda: b"powerbroadcast" in dev.read(log), 10, "the next entry")
        self.assertEqual(self.quit_service(), 2)

        entries = (dev.read(previous) + dev.read(log)).split(b"\r\n")
        self.assertEqual([e for e in earlier if e[:-2] not in entries], [])
        long = [e for e in entries if re.match(rb"^[a-l]\d\d \d{6} \d copydata", e)]
        self.assertEqual(len(long), 2)
        for entry in long:
            self.assertEqual(entry[13:33], b"copydata . . . . .  ")
            text = entry[33:]
            kept = b"***    " + (b"\\FlashDisk\\long" * 100)[:1017]
            self.assertEqual(text, kept + b"...[cut, 200007 characters]")

    def test_a_full_store_keeps_the_log_whole(self):
        dev = self.dev
        log = "\\FlashDisk\\DevLog.txt"
        previous = b"a01 000000 0 Earlier . . . . . . . . entry\r\n"
        dev.file(log).write_bytes(previous)
        # Room for a few bytes more than the log holds: the next entry does not fit whole.
        dev.sd("input", "disk.full.after", str(len(previous) + 20))
        dev.start_service()
        dev.wait_for(lambda: "disk Full 20 of" in dev.read("\\Sim\\trace.txt").decode(), 10,
                     "the full store")
        self.assertEqual(self.quit_service(), 2)
        self.assertEqual(dev.read(log), previous)

        # A log past its size limit whose copy does not fit: no half copy, the log as it was.
        old = b"x" * 153599 + b"\r\n"
        dev.file(log).write_bytes(old)
        dev.sd("input", "disk.full.after", "1000")
        dev.start_service()
        dev.wait_for(lambda: "disk Full 1000 of" in dev.read("\\Sim\\trace.txt").decode(), 10,
                     "the full store")
        self.assertEqual(self.quit_service(), 2)
        self.assertFalse(dev.file("\\FlashDisk\\DevLog_pt2.txt").exists())
        self.assertEqual(dev.read(log), old)

        # An entry torn by a power loss in the middle of such a write is cut off at the next
        # start, before the service adds its own.
        dev.sd("input", "disk.full.after", "--del")
        dev.file(log).write_bytes(previous + b"a01 000001 0 Torn . . . . .")
        dev.start_service()
        self.assertEqual(self.quit_service(), 2)
        self.assertTrue(dev.read(log).startswith(previous))
        self.assertNotIn(b"Torn", dev.read(log))
        self.assertTrue(dev.read(log).endswith(b"\r\n"))


class VersionBox(ServiceTest):
    def test_version_box_shows_file_version(self):
        dev = self.dev
        dev.start("vorlin2tool", "-x", "--version", "-y")
        dev.sd("boxes", "--wait", "Version", "--timeout", "30")
        boxes = dev.sd("boxes").stdout
        self.assertIn("Version\t1.0.0.1", boxes)
        # Nothing else runs in this mode: no service window.
        self.assertFalse(dev.window_exists(SERVICE))
        dev.sd("click", "Version", "OK")
        self.assertEqual(dev.wait("vorlin2tool", 30), 0)

    def test_version_in_capitals_starts_the_service(self):
        dev = self.dev
        dev.start("vorlin2tool", "--VERSION")
        dev.wait_for(lambda: dev.window_exists(SERVICE), 60, "the service window")
        self.assertEqual(self.quit_service(), 2)


if __name__ == "__main__":
    unittest.main()
