// Text, in any of the encodings people write it in, judged over a file's
// first 10 KiB: no save state is text there.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>

namespace orlen2 {

bool IsText(const Bytes& head, std::uint64_t size);

} // namespace orlen2
