// A buffer of more bytes than size_t holds (past 4 GiB on 32-bit targets)
// ends the run as out of heap, where a size cut to fit would give a buffer
// smaller than was asked for.

#include "filter/streams/storage.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "inprocess.h"

namespace {

class StoragePastSize : public CodecInProcess {};

TEST_F(StoragePastSize, IsOutOfHeap) {
  if (SIZE_MAX > UINT32_MAX) GTEST_SKIP() << "size_t holds every int64_t count here";
  EXPECT_EQ(endStatus([] { dsig::obtainBuffer(int64_t{1} << 32); }), 42);
  EXPECT_EQ(withoutLocation(errors()),
            "drimblesig: out of heap when allocating 4294967296 bytes (error #853)\n");
}

}  // namespace
