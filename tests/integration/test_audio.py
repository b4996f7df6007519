"""The audio chain end to end: the service's start-up programming of pins, DSP, codec and
amplifiers as the hardware record shows it, the window messages that switch it, and the wave
recorder against the simulated wave input."""

import random
import struct
import unittest
import wave

from device import DeviceTest, REPO

SERVICE = "PlimsoInternal"
DATA = REPO / "service" / "audio" / "data"
RECORD = "\\FlashDisk\\Plimso\\record.wav"


def hex_bytes(data):
    return " ".join(f"{b:02X}" for b in data)


def dsp(memory_address, data=b""):
    """The record line of one DSP transaction."""
    return f"i2c Write 0x38 {hex_bytes(memory_address.to_bytes(2, 'big') + data)}".rstrip()


def difference(left, right):
    return (left - right + 0x8000) % 0x10000 - 0x8000


class AudioTest(DeviceTest):
    def inputs(self, **values):
        lines = "".join(f"{name.replace('_', '.')} {value}\n" for name, value in values.items())
        self.dev.file("\\Sim\\inputs.txt").write_text(lines)

    def trace(self):
        return self.dev.read("\\Sim\\trace.txt").decode("latin-1").splitlines()

    def debug(self):
        return self.dev.read("\\Sim\\debug.txt").decode("latin-1").splitlines()

    def wavecheck(self, *steps):
        proc = self.dev.run("wavecheck", *steps, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        return proc.stdout.splitlines()

    def signal(self, frames):
        """The stereo signal of the simulated wave input."""
        self.dev.file("\\Sim\\wavein.raw").write_bytes(
            b"".join(struct.pack("<hh", l, r) for l, r in frames))

    def read_wave(self, device_path):
        path = self.dev.file(device_path)
        raw = path.read_bytes()
        with wave.open(str(path)) as w:
            params = (w.getnchannels(), w.getframerate(), w.getsampwidth())
            data = w.readframes(w.getnframes())
        samples = list(struct.unpack(f"<{len(data) // 2}h", data))
        riff_size = struct.unpack_from("<I", raw, 4)[0]
        return params, samples, riff_size, raw


class ServiceAudio(AudioTest):
    def test_start_up_programs_the_chain_and_messages_switch_it(self):
        dev = self.dev
        self.inputs(i2c_fail_0x68=1)  # the clock chip misses its first write
        dev.mcu()
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        start = self.trace()
        audio = [l for l in start if l.startswith(("i2c Write ", "codec ", "sound "))
                 or l in ("hw SetPinLevel 155 0", "hw SetPinLevel 155 1", "hw SetPinLevel 109 0",
                          "hw SetPinLevel 109 1", "hw SetPinLevel 202 1", "hw SetPinLevel 10 0",
                          "hw SetPinLevel 10 1")]

        program = (DATA / "dsp_program.bin").read_bytes()
        parameters = (DATA / "dsp_parameters.bin").read_bytes()
        speaker = "i2c Write 0x30 05 22 00"
        expected_start = [
            "hw SetPinLevel 155 0", "hw SetPinLevel 109 0", "hw SetPinLevel 202 1",
            "hw SetPinLevel 10 0", "hw SetPinLevel 155 1",
            # the DSP load, program and parameter images as the build embedded them
            dsp(0xE220, b"\x00\x1c"), dsp(0xE228, b"\x00\x00"),
            dsp(0x2000, program[:3000]), dsp(0x2000 + 500, program[3000:]),
        ]
        self.assertEqual(audio[:len(expected_start)], expected_start)
        self.assertIn(dsp(0x0000, parameters), audio)
        load_end = audio.index(dsp(0xE221, b"\x00\x05"))
        codec = ["codec Write 0x02 0x0000", "codec Write 0x1A 0x0404", "codec Write 0x20 0x0000",
                 "codec Write 0x1C 0x5959", "codec Write 0x10 0xFF1F", "codec Write 0x16 0x8020",
                 "codec Write 0x18 0x6808", "codec Write 0x0C 0xC01F", "codec Write 0x0A 0xFFF0",
                 "codec Write 0x14 0xFF80", "codec Write 0x12 0xFFF0", "codec Write 0x04 0x0707"]
        self.assertEqual(audio[load_end + 1:load_end + 13], codec)
        # the amplifiers: the speaker's six records with its channels off, the headphone's nine
        # registers muted, then both switched on at the end, and the volume
        amp = audio.index("hw SetPinLevel 109 1")
        self.assertGreater(amp, load_end + 13)
        self.assertEqual(audio[amp + 1:amp + 16], [
            "i2c Write 0x30 05 30 30 30 0C 00", "i2c Write 0x30 05 21 50 03 00 00",
            speaker + " 00 01 00", "i2c Write 0x30 05 23 48 00 00 00",
            "i2c Write 0x30 05 24 03 00 00 05", "i2c Write 0x30 05 25 00 02 02 00",
            "i2c Write 0x10 02 8C", "i2c Write 0x10 03 01", "i2c Write 0x10 04 00",
            "i2c Write 0x10 05 FD", "i2c Write 0x10 06 00", "i2c Write 0x10 07 44",
            "i2c Write 0x10 08 80", "i2c Write 0x10 09 02", "i2c Write 0x10 0A 0B"])
        self.assertEqual(audio[-5:], [
            "hw SetPinLevel 10 1", speaker + " 00 01 55", "i2c Write 0x10 02 0C",
            "sound SetVolume 0xE665E665", speaker + " 30 01 55"])

        # The clock chip came first; its failed write is in the device log.
        self.assertLess(start.index("i2c WriteFailed 0x68 0E 00"), start.index(expected_start[0]))
        log = dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")
        self.assertIn(">_<    b_wrte 104 14 fail", log)
        self.assertRegex(log, r"CClock Init[ .]* Write failed to Control reg \(on addr 0x0E\)")

        # Window messages of other programs reach the chain.
        steps = [
            (("WM_SET_VOLUME", "70"), [speaker + " 34 01 55"]),
            (("WM_DEVICE_CTRL", "1", "0"), [speaker + " 34 01 00"]),  # speaker amplifier off
            (("WM_AMP_SWITCH", "2"), ["i2c Write 0x10 02 8C"]),  # headphone amplifier off
            (("WM_TOGGLE_MIC", "2"), [dsp(186, b"\x00\x80\x00\x00"), dsp(187, b"\x00\x80\x00\x00")]),
            (("WM_DEVICE_CTRL", "3", "6"), ["hw SetPinLevel 10 1"]),
            (("WM_DEVICE_CTRL", "7", "3"), [dsp(0xE280, b"\x00\x2f")]),
        ]
        for message, lines in steps:
            before = len(self.trace())
            dev.msg(SERVICE, *message)
            new = self.trace()[before:]
            written = [l for l in new if l.startswith(("i2c Write", "hw SetPinLevel"))]
            for line in lines:
                self.assertIn(line, written, f"{message}: {written[:12]}")
        dev.msg(SERVICE, "WM_QUIT_SERVICE")
        self.assertEqual(dev.wait("vorlin2tool", 30), 2)


class Recorder(AudioTest):
    def test_microphone_recording_holds_the_difference_of_the_channels(self):
        rng = random.Random(6)
        frames = [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(30000)]
        frames[900:903] = [(32767, -32768), (-32768, 32767), (-1, 0)]  # differences that wrap
        self.signal(frames)
        # The same recorder records twice: each recording drops its own first 882 frames.
        again = "\\FlashDisk\\again.wav"
        out = self.wavecheck("mic", "start", RECORD, "sleep", "1500", "stop", "1", "-1",
                             "status", "start", again, "sleep", "600", "stop", "1", "-1",
                             "status")
        self.assertEqual([out[1], out[5]], ["start recording=1", "start recording=1"])
        for path, status in ((RECORD, out[4]), (again, out[8])):
            data_bytes = int(status.split("databytes=")[1])
            (channels, rate, width), samples, riff_size, raw = self.read_wave(path)
            self.assertEqual((channels, rate, width), (1, 48000, 2), path)
            self.assertGreater(len(samples), 21, path)  # the wrapping frames are in
            self.assertEqual(len(samples) * 2, data_bytes, path)
            self.assertEqual(riff_size, data_bytes + 38, path)
            self.assertEqual(len(raw), 46 + data_bytes, path)
            # one sample per captured frame, from the 883rd frame on
            expected = [difference(*frames[(882 + k) % len(frames)])
                        for k in range(len(samples))]
            self.assertEqual(samples, expected, path)

        # Plain stereo with a tail cut given while idle: the later stop keeps it.
        out = self.wavecheck("init", "16", "44100", "0", "2", "stop", "1", "4000",
                             "start", "\\FlashDisk\\plain.wav", "sleep", "600",
                             "stop", "1", "-1", "status")
        self.assertEqual(out[2], "start recording=1")
        data_bytes = int(out[-1].split("databytes=")[1])
        (channels, rate, width), samples, riff_size, raw = self.read_wave("\\FlashDisk\\plain.wav")
        self.assertEqual((channels, rate, width), (2, 44100, 2))
        self.assertEqual(len(raw), 46 + data_bytes)  # the cut tail is gone from the file
        self.assertEqual(len(samples) * 2, data_bytes)
        flat = [s for k in range(len(samples) // 2) for s in frames[k % len(frames)]]
        self.assertEqual(samples, flat)

        # Playback: the simulation records what was played; a missing file plays nothing.
        out = self.wavecheck("play", RECORD, "async", "play", "\\FlashDisk\\plain.wav", "sync",
                             "play", "\\FlashDisk\\missing.wav", "sync")
        self.assertEqual(out, ["play 1", "play 1", "play 0"])
        played = [l for l in self.trace() if l.startswith("sound")]
        self.assertEqual(played, [f"sound Play {RECORD} async",
                                  "sound Play \\FlashDisk\\plain.wav sync"])

    def test_recordings_that_cannot_start_or_run_out_of_disk(self):
        rng = random.Random(7)
        frames = [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(5000)]
        self.signal(frames)
        limit = 30 * 44100 * 2
        # The recording of an earlier test, which a refused recording must leave as it is.
        previous = b"RIFF" + bytes(range(256)) * 4
        cases = [
            # name, inputs, steps, lines expected in the output, in the debug output, whether
            # the earlier recording is replaced
            ("exactly the minimum free", {"disk_free_flashdisk": limit},
             ["mic", "start", RECORD, "status"],
             ["start recording=0", "status recording=0 diskfull=1 databytes=0"],
             ["Not enough diskspace."], False),
            ("one byte more", {"disk_free_flashdisk": limit + 1},
             ["mic", "start", RECORD, "stop", "1", "-1"], ["start recording=1"], [], True),
            ("no input device", {"wavein_devices": 0},
             ["init", "16", "44100", "0", "2", "start", RECORD],
             ["init -3", "start recording=0"],
             ["<InitWaveRecord> No wave audio recording devices found",
              "<RecordThread> Could not open the input device for recording"], False),
            # The failed start gives the input back: the next recording opens it.
            ("path without a backslash", {},
             ["mic", "create", "nofolder.wav", "renew", "mic", "start", "nofolder2.wav",
              "mic", "start", RECORD, "stop", "1", "-1"],
             ["create -2", "start recording=0", "start recording=1"],
             ["<CreateWaveFile> Error creating wave file"], True),
        ]
        for name, inputs, steps, lines, debug_lines, replaced in cases:
            with self.subTest(name):
                self.inputs(**inputs)
                self.dev.file(RECORD).write_bytes(previous)
                self.dev.file("\\Sim\\debug.txt").unlink(missing_ok=True)
                out = self.wavecheck(*steps)
                for line in lines:
                    self.assertIn(line, out)
                for line in debug_lines:
                    self.assertIn(line, self.debug())
                self.assertEqual(self.dev.read(RECORD) != previous, replaced)
                # A path without a folder makes no file (the programs run in the root).
                self.assertEqual(sorted(p.name for p in self.dev.root.glob("nofolder*")), [])

        # The disk fills during a recording: it stops, and the header states what was written.
        self.inputs(disk_full_after=46 + 20001)
        self.dev.file("\\Sim\\debug.txt").unlink(missing_ok=True)
        out = self.wavecheck("mic", "start", RECORD, "until-stopped", "20000", "status",
                             "stop", "1", "-1")
        self.assertEqual(out[2], "stopped")
        self.assertIn("recording=0 diskfull=1", out[-2])
        data_bytes = int(out[-2].split("databytes=")[1])
        self.assertIn("<WriteWaveBuffer> Not enough diskspace", self.debug())
        (channels, rate, width), samples, riff_size, raw = self.read_wave(RECORD)
        self.assertEqual((channels, rate, width), (1, 48000, 2))
        # What fitted counts in whole samples, and the file ends where the counted data ends.
        self.assertEqual(data_bytes, 20000)
        self.assertEqual(riff_size, data_bytes + 38)
        self.assertEqual(struct.unpack_from("<I", raw, 42)[0], data_bytes)
        self.assertEqual(len(raw), 46 + data_bytes)
        self.assertEqual(samples, [difference(*frames[(882 + k) % len(frames)])
                                   for k in range(data_bytes // 2)])


if __name__ == "__main__":
    unittest.main()
