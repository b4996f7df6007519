#include "SimProgress.h"

#include "SimFrame.h"

#include <gtest/gtest.h>

#include <string>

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
            progress.OnRequest(mcusim::wire::kBootErase, page);
        EXPECT_EQ(progress.Total(), c.totalAfterErases) << c.name;
        for (uint32_t row : c.update.rows)
            progress.OnRequest(mcusim::wire::kBootWrite, row);
        EXPECT_EQ(progress.Total(), c.totalAfterErases) << c.name;
        for (uint32_t row : c.update.rows) {
            progress.OnRequest(mcusim::wire::kBootRead, row);
            EXPECT_EQ(progress.Total(), c.requests) << c.name;
        }
        progress.OnRequest(mcusim::wire::kBootFinish, 0);
        EXPECT_EQ(progress.Done(), c.requests) << c.name;
        EXPECT_EQ(progress.Total(), c.requests) << c.name;
    }
}

TEST(UpdateProgress, LineShowsRequestsBytesRateAndTimeLeft)
{
    UpdateProgress progress;
    const Clock::time_point start = Clock::now();
    progress.Start(start);
    for (uint32_t page : FullImage().pages)
        progress.OnRequest(mcusim::wire::kBootErase, page);
    progress.OnLineBytes(57600);
    EXPECT_EQ(progress.Line(start), "update 38/645 requests, 57.6 kB");
    // 38 requests in 10 s: 607 more take 160 s at that pace.
    EXPECT_EQ(progress.Line(start + std::chrono::seconds(10)),
              "update 38/645 requests, 57.6 kB, 5.8 kB/s, 160 s left");
    EXPECT_EQ(progress.Finish(start + std::chrono::seconds(10)),
              "update: 38 requests (38 erase, 0 write, 0 read, 0 finish), 57.6 kB in 10.0 s, "
              "5.8 kB/s");
    EXPECT_FALSE(progress.Active());
}

} // namespace
