// The training run: reads the crops named in "train_images_dlib.txt", trains
// a fresh occupancy network on them and writes it to "LeNetTest.dat".
#pragma once

#include <string>

#include "classifier/trainer_settings.h"

// The training run on "train_images_dlib.txt", writing "LeNetTest.dat".
void train_parking_dlib();

// What training needs before it starts: the list can be opened and the model
// file can be replaced. Throws, naming the file.
void check_training_inputs(const std::string& list_file, const std::string& model_file);

// The same run on another list and model file. With `start_from`, the
// network starts from that model's weights instead of a fresh one, at a
// tenth of the learning rate (adapting a model to a new camera). `compact`
// writes the model without the working buffers of its last batches (dlib's
// clean): the same parameters in a sixth of the file, for models that ship.
// `max_epochs` > 0 ends the run after that many passes over the list even
// while it still makes progress (a budget for training while a user waits);
// 0 leaves the trainer's stopping rules (trainer_settings.h) alone.
// `features_rate` scales the convolution layers' learning rate (0 keeps
// them as they were: only the fully connected layers learn). `train` is
// dlib's trainer or the one on oneDNN (onednn_trainer.h).
void train_model(const std::string& list_file, const std::string& model_file,
                 const std::string& start_from = "", bool compact = false, int max_epochs = 0,
                 double features_rate = 1, network_training train = train_network);
