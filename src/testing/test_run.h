// The test run: classifies every space of every frame listed in
// "test_images.txt", writes "out_prediction.txt", shows the results and
// prints the evaluation report against "groundtruth.txt".
#pragma once

#include "testing/display.h"

// The whole run in the working directory, showing results on `display`.
void run_test(frame_display& display);

// The run with the HighGUI windows.
void test_parking_dlib();
