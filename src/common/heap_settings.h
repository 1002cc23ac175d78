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

// For a process of several cameras, whose heap is one: a camera's free
// pages are the next camera's frame, so they are given back at most once
// every `seconds` whichever camera asks, rather than by each after each of
// its frames (a trim walks the whole heap, every camera's).
void give_back_free_pages_at_most_every(double seconds);
