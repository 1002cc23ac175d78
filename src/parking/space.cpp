/*
 * Fixes the lot's size at 56 spaces when the program is built.
 */
#include "parking/space.h"

const std::int32_t spaces_num = 56;
