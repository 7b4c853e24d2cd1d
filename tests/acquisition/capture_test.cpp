// The capture as a value: its conversions to and from the plain dataset of the formats.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "acquisition/capture.h"

namespace tarvik {
namespace {

// The capture holds only a plain pointer to its buffer, so this struct owns the words and keeps
// them alive as long as the capture. The fill value marks words that no conversion has touched.
struct owned_capture {
    std::unique_ptr<buff> words = std::make_unique<buff>();
    capture c;
    explicit owned_capture(std::uint16_t fill) {
        words->fill(fill);
        c.buffer = words.get();
    }
};

TEST(CaptureDataset, ConvertsBothWaysAndLeavesTheSpareWordsAlone) {
    owned_capture from(0xBEEF);
    // The product is cut to 16 bits: index 2 gives 81006 - 65536 = 15470. As the factor is odd, no
    // two indices below 65536 share a value, so a shifted or swapped word is noticed.
    for (int i = 0; i < buff_used; ++i)
        (*from.c.buffer)[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 40503u);
    for (int k = 0; k < 16; ++k)
        from.c.names[static_cast<std::size_t>(k)] = "sig" + std::to_string(k);
    from.c.scope_mode = 6;
    from.c.store_time = 1;
    from.c.clk = 2.75;
    from.c.trigger_point = 16384;

    const formats::dataset d = to_dataset(from.c);
    for (int i = 0; i < formats::dataset_words; ++i)
        ASSERT_EQ(d.words[static_cast<std::size_t>(i)], static_cast<std::uint16_t>(i * 40503u))
            << "word " << i;
    EXPECT_EQ(d.names, from.c.names);
    EXPECT_EQ(d.scope_mode, 6);
    EXPECT_EQ(d.timebase, 1); // the timebase the data was stored with
    EXPECT_DOUBLE_EQ(d.clk, 2.75);
    EXPECT_EQ(d.trigger_point, 16384);

    // A fill different from the source's BEEFh, so spare words that were copied over would show.
    owned_capture to(0x5555);
    from_dataset(to.c, d);
    for (int i = 0; i < buff_used; ++i)
        ASSERT_EQ((*to.c.buffer)[static_cast<std::size_t>(i)],
                  (*from.c.buffer)[static_cast<std::size_t>(i)])
            << "word " << i;
    // The spare words must keep the target's own fill, neither cleared nor overwritten.
    for (int i = buff_used; i < buff_words; ++i)
        ASSERT_EQ((*to.c.buffer)[static_cast<std::size_t>(i)], 0x5555) << "spare word " << i;
    EXPECT_EQ(to.c.names, from.c.names);
    EXPECT_EQ(to.c.scope_mode, 6);
    EXPECT_EQ(to.c.store_time, 1);
    EXPECT_DOUBLE_EQ(to.c.clk, 2.75);
    EXPECT_EQ(to.c.trigger_point, 16384);
}

} // namespace
} // namespace tarvik
