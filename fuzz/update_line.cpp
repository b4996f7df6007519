// A whole update of a small file over a line that flips, drops and inserts bytes in both
// directions: it may fail or time out, but it reports success only with the file in memory.
// The input: a byte of rows (1 to 3, in page 3 and 4), the rows' first bytes, then the faults,
// four bytes each (direction and kind, the stream position's two bytes, the value).
#include "fuzz/HexInput.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RefHex.h"
#include "tests/support/UpdateLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    const uint8_t shape = in.Byte();
    const std::string seed = in.Bytes(16);
    // Rows of program words (pad bytes 0), the data from the seed bytes.
    std::string text = fuzz::HexRecordLine(4, 0, std::string("\x00\x00", 2));
    const uint32_t rows = 1 + shape % 3;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t base =
            0x1800 + (shape & 0x80 ? 0x800 : 0) + row * 0x100 * (1 + (shape >> 2) % 4);
        for (uint32_t offset = 0; offset < 0x100; offset += 0x20) {
            std::string bytes;
            for (uint32_t i = 0; i < 0x20; ++i) {
                const uint32_t at = offset + i;
                const uint8_t s =
                    seed.empty() ? 0x5A : static_cast<uint8_t>(seed[at % seed.size()]);
                bytes.push_back(
                    static_cast<char>(at % 4 == 3 ? 0 : static_cast<uint8_t>(s + at + row)));
            }
            text += fuzz::HexRecordLine(0, static_cast<uint16_t>(base + offset), bytes);
        }
    }
    text += fuzz::HexRecordLine(1, 0, "");

    std::vector<harness::LineFault> faults;
    while (in.Left() >= 4 && faults.size() < 16) {
        const uint8_t control = in.Byte();
        harness::LineFault f;
        f.towardsService = control & 1;
        f.kind = static_cast<harness::LineFault::Kind>((control >> 1) % 3);
        f.index = in.Word();
        f.value = in.Byte();
        faults.push_back(f);
    }

    harness::UpdateLine run(faults);
    const harness::UpdateOutcome outcome = run.Run(text);
    // Quiet with no reply awaited, or longer than any update: a stall.
    FUZZ_CHECK(outcome != harness::UpdateOutcome::Stalled);
    FUZZ_CHECK(outcome != harness::UpdateOutcome::NotStarted);
    if (faults.empty())
        FUZZ_CHECK(outcome == harness::UpdateOutcome::Done);
    if (outcome == harness::UpdateOutcome::Done) {
        std::map<uint32_t, uint8_t> file;
        FUZZ_CHECK(fuzz::ReadRefHex(text, file) == fuzz::RefHexResult::Usable);
        FUZZ_CHECK(run.MemoryEqualsFile(file));
    }
    return 0;
}
