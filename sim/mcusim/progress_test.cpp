#include "SimProgress.h"

#include "SimFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mcusim::UpdateProgress;
using Clock = UpdateProgress::Clock;

// The requests of an update that programs the rows given, as the service sends them: the pages
// holding them erased, every row written, every row read back, the finish.
struct Update {
    std::vector<uint32_t> pages, rows;
};

// Every page the bootloader lets be erased (3 to 40) and every row of them but the device's own
// at the start of page 37: a full image.
Update FullImage()
{
    Update u;
    for (uint32_t page = 3; page <= 40; ++page)
        u.pages.push_back(page * 0x800);
    for (uint32_t row = 0x1800; row < 0x14800; row += 0x100) {
        if (row != 0x12800)
            u.rows.push_back(row);
    }
    return u;
}

TEST(UpdateProgress, CountsTheRequestsOfTheUpdateAgainstItsTotal)
{
    struct Case {
        const char* name;
        Update update;
        size_t requests;
        size_t totalAfterErases; // as the line shows it while the rows are written
    };
    Update small;
    small.pages = {0x1800, 0x2000};
    for (uint32_t row = 0x1800; row < 0x2100; row += 0x100)
        small.rows.push_back(row);
    const Case cases[] = {
        {"full image", FullImage(), 38 + 303 + 303 + 1, 645},
        // Pages 3 and 4 erased, 9 of their 16 rows filled: 16 rows at most until the reads.
        {"nine rows", small, 2 + 9 + 9 + 1, 2 + 16 + 16 + 1},
    };
    for (const Case& c : cases) {
        UpdateProgress progress;
        const Clock::time_point start = Clock::now();
        progress.Start(start);
        for (uint32_t page : c.update.pages)
            progress.OnRequest(mcusim::wire::kBootErase, page, start);
        EXPECT_EQ(progress.Total(), c.totalAfterErases) << c.name;
        for (uint32_t row : c.update.rows)
            progress.OnRequest(mcusim::wire::kBootWrite, row, start);
        EXPECT_EQ(progress.Total(), c.totalAfterErases) << c.name;
        for (uint32_t row : c.update.rows) {
            progress.OnRequest(mcusim::wire::kBootRead, row, start);
            EXPECT_EQ(progress.Total(), c.requests) << c.name;
        }
        progress.OnRequest(mcusim::wire::kBootFinish, 0, start);
        EXPECT_EQ(progress.Done(), c.requests) << c.name;
        EXPECT_EQ(progress.Total(), c.requests) << c.name;
    }
}

// An update driven as far as given, each request followed by the next after the time its kind
// takes: erases, then writes, then reads, in milliseconds.
struct Pace {
    int erase, write, read;
};

Clock::time_point Drive(UpdateProgress* progress, const Update& update, Pace pace, size_t writes,
                        size_t reads, Clock::time_point start)
{
    Clock::time_point now = start;
    progress->Start(start);
    for (uint32_t page : update.pages) {
        progress->OnRequest(mcusim::wire::kBootErase, page, now);
        now += std::chrono::milliseconds(pace.erase);
    }
    for (size_t i = 0; i < writes; ++i) {
        progress->OnRequest(mcusim::wire::kBootWrite, update.rows[i], now);
        now += std::chrono::milliseconds(pace.write);
    }
    for (size_t i = 0; i < reads; ++i) {
        progress->OnRequest(mcusim::wire::kBootRead, update.rows[i], now);
        now += std::chrono::milliseconds(pace.read);
    }
    return now;
}

TEST(UpdateProgress, TimeLeftGoesByThePaceOfEachKindOfRequest)
{
    struct Case {
        const char* name;
        Pace pace;
        size_t writes, reads; // done
        double left;          // seconds; negative: none shown
    };
    // A full image: 38 erases, 303 writes, 303 reads, the finish.
    const Case cases[] = {
        {"erases only: nothing to go by", {1, 10, 30}, 0, 0, -1},
        {"one write, not yet timed", {1, 10, 30}, 1, 0, -1},
        // 152 writes and 303 reads to go, the reads at the writes' pace, the finish as an erase.
        {"half the writes", {1, 10, 30}, 151, 0, (152 + 303) * 0.010 + 0.001},
        // The reads slower than the writes, as on the unpaced line: 202 reads to go at 30 ms.
        {"a third of the reads", {1, 10, 30}, 303, 101, 202 * 0.030 + 0.001},
        {"the last read", {1, 10, 30}, 303, 303, 0.001},
        // The paced line: a row either way takes as long.
        {"paced, half the reads", {3, 47, 47}, 303, 152, 151 * 0.047 + 0.003},
    };
    const Update update = FullImage();
    for (const Case& c : cases) {
        UpdateProgress progress;
        const Clock::time_point start = Clock::now();
        const Clock::time_point now = Drive(&progress, update, c.pace, c.writes, c.reads, start);
        if (c.left < 0) {
            EXPECT_LT(progress.SecondsLeft(), 0) << c.name;
            EXPECT_EQ(progress.Line(now).find("left"), std::string::npos) << c.name;
        } else {
            EXPECT_NEAR(progress.SecondsLeft(), c.left, 1e-6) << c.name;
        }
    }
}

TEST(UpdateProgress, LineShowsRequestsBytesRateAndTimeLeft)
{
    UpdateProgress progress;
    const Clock::time_point start = Clock::now();
    // 38 erases 1 ms apart, 101 writes 100 ms apart: 202 writes and 303 reads to go at 100 ms.
    const Clock::time_point now = Drive(&progress, FullImage(), {1, 100, 100}, 101, 0, start);
    progress.OnLineBytes(57600);
    EXPECT_EQ(progress.Line(start), "update 139/645 requests, 57.6 kB");
    EXPECT_EQ(progress.Line(now), "update 139/645 requests, 57.6 kB, 5.7 kB/s, 51 s left");
    EXPECT_EQ(progress.Finish(now),
              "update: 139 requests (38 erase, 101 write, 0 read, 0 finish), 57.6 kB in 10.1 s, "
              "5.7 kB/s");
    EXPECT_FALSE(progress.Active());
}

} // namespace
