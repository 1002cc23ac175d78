// The heap set for a long-running program that makes the same large
// buffers frame after frame.
#pragma once

// Keeps freed large blocks on one heap for the next frame instead of handing
// them back to the system, whose pages must then be faulted in again.
// Call before any thread starts.
void keep_large_blocks();

// Hands the heap's free pages back to the system: for a program that waits
// long between frames, where the pages kept cost memory and a fault now and
// then costs nothing.
void give_back_free_pages();
