// The labelled run: classifies every space of every frame listed in
// "test_images.txt", writes "out_prediction.txt", shows the results and
// prints the evaluation report against "groundtruth.txt".
#pragma once

#include "classifier/space_classifier.h"
#include "interactive/display.h"

// What the run will need, checked before training so minutes of training
// are not lost to it: the windows (when `windows`), a usable map, the test
// list and every frame it names. Throws, naming the file; a ground truth
// whose label count does not fit the frames is a warning on stderr.
void check_test_run_inputs(bool windows);

// The whole run in the working directory, labelling with `classifier` and
// showing results on `display`.
void run_test(frame_display& display, space_classifier& classifier);

// The run with the HighGUI windows and the network of "LeNetTest.dat".
void test_parking_dlib();
