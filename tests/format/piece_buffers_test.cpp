#include "engine/format/piece_buffers.h"

#include <gtest/gtest.h>

namespace {

using qm::engine::PieceBufferRun;
using qm::engine::TakePieceBuffer;

TEST(PieceBuffers, ARunHandsTheNextFileTheBuffersOfTheLastAndKeepsNoneAfterwards) {
  {
    PieceBufferRun run;
    const uint8_t* first = nullptr;
    {
      auto plain = TakePieceBuffer(1 << 20);
      auto cipher = TakePieceBuffer(3 << 18);
      first = plain.get();
    }
    EXPECT_EQ(PieceBufferRun::Kept(), 2u);
    {
      PieceBufferRun inner;  // an operation inside another keeps to the outer run
      auto again = TakePieceBuffer(1 << 20);
      EXPECT_EQ(again.get(), first) << "the same size comes back from the run";
      auto other = TakePieceBuffer(4096);
      EXPECT_EQ(PieceBufferRun::Kept(), 1u) << "only the buffer of the other size is left";
    }
    EXPECT_EQ(PieceBufferRun::Kept(), 3u) << "the inner run handed its buffers to the outer";
  }
  EXPECT_EQ(PieceBufferRun::Kept(), 0u);
  // Outside a run nothing is kept: the buffer goes back to the system.
  { auto lone = TakePieceBuffer(1 << 20); }
  EXPECT_EQ(PieceBufferRun::Kept(), 0u);
}

}  // namespace
