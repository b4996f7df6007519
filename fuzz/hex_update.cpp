// A firmware file, any text, updated into the bootloader model over a sound line: whenever the
// update reports success, the microcontroller's memory holds the file (as a reader written from
// the format's definition reads it) at every address the update may program.
#include "fuzz/HexInput.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RefHex.h"
#include "tests/support/UpdateLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::HexTextFromInput(data, size);
    harness::UpdateLine run;
    const harness::UpdateOutcome outcome = run.Run(text);
    // Quiet with no reply awaited, or longer than any update: a stall.
    FUZZ_CHECK(outcome != harness::UpdateOutcome::Stalled);
    if (outcome == harness::UpdateOutcome::NotStarted)
        return 0;
    // A sound line: every request is answered.
    FUZZ_CHECK(outcome != harness::UpdateOutcome::Timeout);
    if (outcome != harness::UpdateOutcome::Done)
        return 0;
    std::map<uint32_t, uint8_t> file;
    const fuzz::RefHexResult reading = fuzz::ReadRefHex(text, file);
    FUZZ_CHECK(reading != fuzz::RefHexResult::Unusable);
    // A file whose reading the device leaves open has nothing to compare with.
    if (reading == fuzz::RefHexResult::Usable)
        FUZZ_CHECK(run.MemoryEqualsFile(file));
    return 0;
}
